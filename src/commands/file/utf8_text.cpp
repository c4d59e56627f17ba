/*
 * Decodes UTF-8 into code points, tests or lower-cases them and encodes the result again.
 * Lower-casing handles two special letters itself and takes the other mappings from the C
 * library's UTF-8 locale. If that locale cannot be created, only ASCII letters change case.
 */
#include "commands/file/utf8_text.hpp"

#include <locale.h>
#include <wctype.h>

#include <vector>

#include "platform/text.hpp"

namespace kestrine::file {

namespace {

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        auto [point, length] = code_point_at(text, i);
        points.push_back(point);
        i += length;
    }
    return points;
}

// Picks the shortest encoding for the code point: 0x3C2 needs two bytes, 0xC0 | 0x0F = 0xCF and
// 0x80 | 0x02 = 0x82.
void append_utf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

locale_t unicode_ctype() {
    // Created once, on first use, and kept until the process ends; a null result is kept too, so
    // callers must test for it.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

char32_t simple_lower(char32_t point) {
    if (point < 0x80) return point >= 'A' && point <= 'Z' ? point + 32 : point;
    locale_t locale = unicode_ctype();
    return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(point), locale)) : point;
}

bool is_cased(char32_t point) {
    locale_t locale = unicode_ctype();
    // Setting bit 32 folds ASCII capitals onto small letters, so one range test covers both.
    if (!locale) return (point | 32) >= 'a' && (point | 32) <= 'z';
    auto wide = static_cast<wint_t>(point);
    // A letter in neither class still counts as cased when it has a counterpart in the other case.
    return iswupper_l(wide, locale) || iswlower_l(wide, locale) || towlower_l(wide, locale) != wide ||
           towupper_l(wide, locale) != wide;
}

bool is_case_ignorable(char32_t point) {
    switch (point) {
    case U'\'': case U'.': case U':': case U'^': case U'`': case 0xAD: case 0xB7: case 0x2018: case 0x2019:
    case 0x2024: case 0x2027:
        return true;
    default:
        return point >= 0x300 && point <= 0x36F;  // combining diacritical marks
    }
}

// Capital sigma at the end of a word lower-cases to the final form.
bool is_final_sigma(const std::vector<char32_t>& points, std::size_t at) {
    // Skips marks and apostrophes in both directions: a cased letter must come before the sigma
    // and none may follow. In "ΟΔΟΣ" the last letter qualifies; in "ΣΟΦΟΣ" the first does not,
    // having nothing before it.
    std::size_t before = at;
    while (before > 0 && is_case_ignorable(points[before - 1])) --before;
    if (before == 0 || !is_cased(points[before - 1])) return false;
    std::size_t after = at + 1;
    while (after < points.size() && is_case_ignorable(points[after])) ++after;
    return after == points.size() || !is_cased(points[after]);
}

}  // namespace

bool is_blank(std::string_view text) {
    for (char32_t point : code_points(text))
        if (!is_unicode_white_space(point)) return false;
    return true;
}

std::string unicode_lowercase(std::string_view text) {
    auto points = code_points(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        char32_t point = points[i];
        // The library maps one code point to exactly one, so this two-point result has to be
        // written here.
        if (point == 0x130) {  // capital I with dot above: "i" and a combining dot
            append_utf8(out, U'i');
            append_utf8(out, 0x307);
        } else if (point == 0x3A3) {
            // The context is read from the original code points, which are still complete and
            // indexed by i, unlike the output.
            append_utf8(out, is_final_sigma(points, i) ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, simple_lower(point));
        }
    }
    return out;
}

}  // namespace kestrine::file
