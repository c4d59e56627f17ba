/*
 * Pins the settings, access tables and update key that build_context puts into an AppContext, and
 * samples the default window icon. Each ContextTest builds a new context over an empty page table,
 * and the context keeps a pointer to that table. The key test decodes base64 twice, first the
 * whole key file and then its second line, and compares the two places where the key id appears.
 * The icon test works on static pixel data and needs no context.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>

#include "app/context.hpp"

using namespace kestrine;

namespace {

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto built = build_context(pages);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
        // context that was never filled.
        ASSERT_TRUE(built) << built.error();
        context = std::move(built.value());
    }
    // Declared before the context, which stores this object's address, so the table is destroyed
    // last.
    PageTable pages{{}, {}};
    AppContext context;
};

TEST_F(ContextTest, StartsWithOneMainWindowUnderAnOverlayTitleBar) {
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(context.config.windows.size(), 1u);
    const auto& main = context.config.windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "/index.html");
    EXPECT_EQ(main.width, 800);
    EXPECT_EQ(main.height, 600);
    EXPECT_TRUE(main.overlay_title_bar);
    EXPECT_TRUE(main.hidden_title);
    EXPECT_EQ(main.title, "");
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(main.focus);
    EXPECT_TRUE(main.resizable);
    EXPECT_TRUE(main.decorations);
    EXPECT_FALSE(main.center);
}

TEST_F(ContextTest, IdentityAndPackage) {
    EXPECT_EQ(context.config.product_name, "Kestrine");
    EXPECT_EQ(context.config.version, "1.7.2");
    EXPECT_EQ(context.config.identifier, "com.kestrine.app");
    EXPECT_EQ(context.config.dev_server_url, "http://localhost:1420/");
    EXPECT_EQ(context.config.built_pages_folder, "../dist");
    EXPECT_EQ(context.package.name, "Kestrine");
    // Compared with the config instead of a literal, so the two versions cannot drift apart.
    EXPECT_EQ(context.package.version, context.config.version);
    EXPECT_EQ(context.package.authors, "Kestrine Team");
    EXPECT_EQ(context.package.description, "Kestrine - AI Agent Desktop Application");
}

TEST_F(ContextTest, PagesGetTheInterfacesAndNoPolicy) {
    // Compares addresses: the context must refer to the caller's table and not to a copy.
    EXPECT_EQ(context.pages, &pages);
    EXPECT_FALSE(context.config.content_security_policy);
    EXPECT_EQ(context.config.page_interface,
              (std::vector<std::string>{"core", "dialog", "fs", "notification", "opener", "process", "shell",
                                        "updater"}));
    EXPECT_EQ(context.config.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
}

TEST_F(ContextTest, CarriesTheAccessTables) {
    EXPECT_EQ(context.authority.allowed().size(), 143u);
    // The same command is refused for the main window and granted to the settings window, so the
    // decision depends on the window label.
    EXPECT_FALSE(context.authority.check("window.set_title", "main", true));
    EXPECT_TRUE(context.authority.check("window.set_title", "settings", true));
    // File access starts with nothing allowed; paths enter the scope later, when the user picks
    // them in a dialog.
    EXPECT_TRUE(context.scopes.file.allow.empty());
    EXPECT_EQ(context.scopes.opener.allow.size(), 4u);
}

// No update endpoint is configured: the update commands pass the feed address.
TEST_F(ContextTest, UpdaterHasOnlyAKeyAndAnInstallMode) {
    EXPECT_EQ(context.config.updater.windows_install_mode, "passive");
    // The decoded file has a 55-character comment line and a 56-character key line, each with a
    // newline: 113 bytes, or 38 base64 groups of 4 characters, which makes 152.
    EXPECT_EQ(context.config.updater.public_key.size(), 152u);
}

// Returns an empty string on failure. The buffer is as long as the text, which is enough since
// decoding shrinks it, and is then cut to the real length. With no ignore list and no end pointer,
// sodium rejects input that it cannot consume to the last character.
std::string base64_decode(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    out.resize(length);
    return out;
}

TEST_F(ContextTest, PublicKeyIsATwoLineMinisignKeyFile) {
    std::string file = base64_decode(context.config.updater.public_key);
    ASSERT_FALSE(file.empty());
    std::istringstream lines(file);
    std::string comment, key_line, rest;
    ASSERT_TRUE(std::getline(lines, comment));
    ASSERT_TRUE(std::getline(lines, key_line));
    // A third read must fail, which shows that nothing follows the second line.
    EXPECT_FALSE(std::getline(lines, rest));
    // Checked separately because getline also succeeds on a last line that lacks its newline.
    EXPECT_EQ(file.back(), '\n');

    const std::string prefix = "untrusted comment: minisign public key ";
    ASSERT_EQ(comment.rfind(prefix, 0), 0u) << comment;
    std::string key_id_hex = comment.substr(prefix.size());
    // Sixteen hex digits stand for the 8 id bytes compared below.
    ASSERT_EQ(key_id_hex.size(), 16u);

    std::string key = base64_decode(key_line);
    // Two algorithm bytes, 8 id bytes and a 32-byte Ed25519 key make 42. The substr and index uses
    // below rely on this length.
    ASSERT_EQ(key.size(), 2u + 8u + crypto_sign_PUBLICKEYBYTES);
    EXPECT_EQ(key.substr(0, 2), "Ed");
    // The comment shows the key id as a little-endian number.
    char hex[17];
    // Walks the id backwards, from key[9] at i = 0 to key[2] at i = 7. Each call writes two digits
    // and a terminator that the next call overwrites, so the last terminator lands in hex[16]. The
    // cast stops a byte of 80 or more from being sign-extended into extra digits.
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", static_cast<unsigned char>(key[2 + 7 - i]));
    EXPECT_EQ(key_id_hex, hex);
}

TEST(DefaultWindowIcon, IsAGlowingRingOnBlack) {
    const auto& icon = default_window_icon();
    // 32 x 32 pixels of 4 bytes each.
    static_assert(sizeof(icon.rgba) == 4096);
    // Rows are stored one after another with 4 bytes a pixel, so (5, 15) starts at (15 * 32 + 5) *
    // 4 = 1940.
    auto pixel = [&](int x, int y) { return &icon.rgba[static_cast<std::size_t>((y * WindowIcon::size + x) * 4)]; };
    // The four corners and a point near the middle. The colour sum may reach 23, which leaves room
    // for a faint glow, but the pixels must be fully opaque.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {15, 15}}) {
        const auto* p = pixel(x, y);
        EXPECT_LT(p[0] + p[1] + p[2], 24) << x << "," << y;
        EXPECT_EQ(p[3], 255);
    }
    // The colours are checked as ranges and relations, so small changes to the drawing do not
    // break the test.
    const auto* left = pixel(5, 15);  // on the ring, left side: orange
    EXPECT_GT(left[0], 200);
    EXPECT_GT(left[0], left[1]);
    EXPECT_GT(left[1], left[2] + 50);
    const auto* right = pixel(26, 15);  // on the ring, right side: cyan going white
    EXPECT_GT(right[2], 200);
    EXPECT_GT(right[1], 200);
    EXPECT_GE(right[2], right[0]);
}

}  // namespace
