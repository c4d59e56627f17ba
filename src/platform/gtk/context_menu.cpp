/*
 * Rebuilds a WebKit context menu from the few stock actions in a table. The existing items are
 * first read into a list of kept entries, then the menu is emptied and filled from that list with
 * labels in the chosen language.
 */
#include "platform/gtk/context_menu.hpp"

#include <array>
#include <optional>

namespace kestrine::gtk {

namespace {

struct KeptAction {
    WebKitContextMenuAction action;
    const char* zh;
    const char* en;
};

constexpr std::array<KeptAction, 9> kept_actions = {{
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "剪切", "Cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "复制", "Copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "粘贴", "Paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "粘贴为纯文本", "Paste as Plain Text"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "删除", "Delete"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "全选", "Select All"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "复制链接地址", "Copy Link Address"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "复制图片", "Copy Image"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, "检查元素", "Inspect Element"},
}};

// Items whose action is not in the table give nullopt and are dropped, including custom ones.
std::optional<KeptAction> kept(WebKitContextMenuAction action) {
    for (const auto& entry : kept_actions)
        if (entry.action == action) return entry;
    return std::nullopt;
}

}  // namespace

std::vector<std::string> trim_context_menu(WebKitContextMenu* menu, const std::string& language) {
    // Separators are kept only between two kept items.
    std::vector<std::optional<KeptAction>> entries;
    // A separator is only remembered here and written when a kept item follows. Back, separator,
    // Copy, separator, separator, Inspect, separator becomes Copy, separator, Inspect: the first
    // has nothing before it, the middle two merge, and the last is never written.
    bool separator_pending = false;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (webkit_context_menu_item_is_separator(item)) {
            separator_pending = !entries.empty();
            continue;
        }
        auto entry = kept(webkit_context_menu_item_get_stock_action(item));
        if (!entry) continue;
        if (separator_pending) entries.push_back(std::nullopt);
        separator_pending = false;
        entries.push_back(entry);
    }
    // Must come after the loop, which walks the menu's own item list.
    webkit_context_menu_remove_all(menu);
    std::vector<std::string> labels;
    for (const auto& entry : entries) {
        if (!entry) {
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
            labels.emplace_back("-");
            continue;
        }
        // A language other than "zh" gets the English label.
        const char* label = language == "zh" ? entry->zh : entry->en;
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(entry->action, label));
        labels.emplace_back(label);
    }
    return labels;
}

}  // namespace kestrine::gtk
