#pragma once
// Browser views without a display: a record of each view (address, place, visibility,
// history) that answers the view commands honestly. No page is loaded, so no script runs
// and no input reaches a page: those calls fail with a text that says so.

#include <map>
#include <string>
#include <vector>

#include "platform/browser_views.hpp"

namespace kestrine {
class Application;
}

namespace kestrine::headless {

class HeadlessBrowserViews : public BrowserViews {
public:
    explicit HeadlessBrowserViews(Application& app) : app_(app) {}

    Result<bool> create(const std::string& label, const std::string& url, const ViewRect& rect) override;
    Result<void> navigate(const std::string& label, const std::string& url) override;
    Result<void> back(const std::string& label) override;
    Result<void> forward(const std::string& label) override;
    Result<void> reload(const std::string& label) override;
    Result<void> close(const std::string& label) override;
    Result<void> set_visible(const std::string& label, bool visible) override;
    Result<void> set_bounds(const std::string& label, const ViewRect& rect) override;
    Result<void> evaluate(const std::string& label, const std::string& script, bool await_promise,
                          EvalDone done) override;
    Result<void> mouse(const std::string& label, const MouseInput& input) override;
    Result<void> key(const std::string& label, const KeyInput& input) override;
    Result<void> insert_text(const std::string& label, const std::string& text) override;
    Result<void> select_all(const std::string& label) override;
    Result<void> scroll(const std::string& label, const ScrollInput& input) override;
    void set_download_dir(const std::filesystem::path& dir) override { download_dir_ = dir; }

private:
    struct View {
        ViewRect rect;
        bool visible = true;
        std::vector<std::string> history;
        std::size_t current = 0;
    };

    Result<View*> find(const std::string& label);
    Result<void> no_page(const std::string& label);
    void navigated(const std::string& label, const View& view);

    Application& app_;
    std::filesystem::path download_dir_;
    std::map<std::string, View> views_;
};

}  // namespace kestrine::headless
