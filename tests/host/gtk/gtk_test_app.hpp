#pragma once
// Runs the real GTK backend in a test: pages made in the test, a fresh app
// data directory, and a time limit that fails the run instead of hanging.

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_backend.hpp"

namespace kestrine::gtk_test {

inline std::string brotli(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    bool done = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data()));
    EXPECT_TRUE(done);
    out.resize(size);
    return out;
}

// A page table made in the test, one Brotli stream per record.
class TestPages {
public:
    TestPages(std::initializer_list<std::pair<std::string, std::string>> files) {
        for (const auto& [key, text] : files) {
            keys_.emplace_back(key);
            data_.push_back(brotli(text));
        }
        for (std::size_t i = 0; i < keys_.size(); ++i)
            records_.push_back({keys_[i], reinterpret_cast<const unsigned char*>(data_[i].data()), data_[i].size()});
        table_ = std::make_unique<PageTable>(records_, std::span<const std::string_view>{});
    }
    const PageTable& table() const { return *table_; }

private:
    std::vector<std::string> keys_, data_;
    std::vector<PageRecord> records_;
    std::unique_ptr<PageTable> table_;
};

// Script for test pages: `call(cmd, args)` resolves with the parsed reply;
// `until(ready)` resolves once `ready()` holds; `delivered(text)` gives the
// messages of one delivery (the host sends them in batches).
inline constexpr std::string_view page_prelude = R"(
const call = (cmd, args) => window.__KESTRINE_IPC__.post(JSON.stringify({ cmd, args })).then(JSON.parse);
const delivered = (text) => { const batch = JSON.parse(text); return Array.isArray(batch) ? batch : [batch]; };
const until = (ready) => new Promise((resolve) => {
  const check = () => (ready() ? resolve() : setTimeout(check, 20));
  check();
});
)";

inline AppContext context_for(const TestPages& pages) {
    AppContext context;
    context.config.identifier = "com.kestrine.gtk-test";
    WindowOptions main;
    main.label = "main";
    main.page = "/index.html";
    context.config.windows = {main};
    context.pages = &pages.table();
    return context;
}

struct RunOutcome {
    int code = -1;
    bool timed_out = false;
};

class DisplayTest : public ::testing::Test {
protected:
    static constexpr unsigned time_limit_s = 30;

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under Xvfb)";
        data_home_ = std::filesystem::temp_directory_path() / ("kestrine-gtk-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(data_home_);
        setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!data_home_.empty()) std::filesystem::remove_all(data_home_, ignored);
    }

    // Runs the backend; after the time limit the run is ended with code 1 and marked timed out.
    RunOutcome run(const AppContext& context, AppHooks hooks) {
        struct Limit {
            RunOutcome* outcome;
            Application* app;
        };
        RunOutcome outcome;
        unsigned source = 0;
        hooks.setup = [&outcome, &source, setup = std::move(hooks.setup)](Application& app) -> Result<void> {
            source = g_timeout_add_seconds_full(
                G_PRIORITY_DEFAULT, time_limit_s,
                [](void* data) {
                    auto* limit = static_cast<Limit*>(data);
                    limit->outcome->timed_out = true;
                    limit->app->request_exit(1);
                    return G_SOURCE_REMOVE;
                },
                new Limit{&outcome, &app}, [](void* data) { delete static_cast<Limit*>(data); });
            return setup ? setup(app) : Result<void>();
        };
        outcome.code = gtk::run(context, std::move(hooks));
        if (!outcome.timed_out && source) g_source_remove(source);
        return outcome;
    }

    std::filesystem::path data_home_;
};

}  // namespace kestrine::gtk_test
