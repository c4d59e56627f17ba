/*
 * Installs, removes and reports an Office add-in, with one shared routine per action and thin
 * templates that bind it to an application. Installing copies the shipped folder into the plug-in
 * root, places its manifest where the application loads add-ins and then tries to have the
 * development CA trusted. The sideloaded manifest alone decides the status; uninstalling deletes
 * it and quits the application. Home folder, trust store and application control come from
 * office_plugin_state.
 */
#include "commands/office_plugin/office_plugin_commands.hpp"

#include <system_error>

#include "commands/office_plugin/office_plugin_state.hpp"
#include "platform/text.hpp"
#include "plugin_server/addin_folders.hpp"
#include "plugin_server/error_text.hpp"
#include "plugin_server/dev_certs.hpp"

namespace kestrine {

namespace {

namespace fs = std::filesystem;

// The development CA made trusted, or why it is not.
Result<void> trust_dev_certificate(const OfficePluginState& state) {
    auto ca = setup::ensure_dev_certs_in(plugin_server::dev_cert_dir(state.home), plugin_server::write_to_stderr);
    if (!ca) return fail("无法生成开发证书");
    auto trusted = state.trust_store->trust_ca(*ca);
    // The certificate's path goes into the message so that the user can find the file and trust it
    // by hand.
    if (!trusted) return fail(trusted.error() + "；证书文件：" + ca->string());
    return {};
}

Result<Json> install_addin(Application& app, const OfficeAddin& addin) {
    const OfficePluginState& state = office_plugin_state(app);
    const std::string name(addin.app_name);
    if (state.home.empty()) return fail("无法确定用户主目录，" + name + " 插件未安装");
    const fs::path folder = plugin_server::plugin_root(app.paths()) / addin.folder;
    auto copied = plugin_server::copy_addin_folder(plugin_server::shipped_addins_dir(app.paths()) / addin.folder, folder);
    if (!copied) return fail(lossy_utf8("复制 " + name + " 插件文件失败：" + copied.error()));
    std::error_code error;
    // Comes after the copy, so a marker that the copy brought along goes as well.
    fs::remove(folder / plugin_server::office_disable_marker, error);
    const fs::path sideload = sideload_manifest(state.home, addin);
    fs::create_directories(sideload.parent_path(), error);
    // Taken from the folder just copied, and overwriting, so installing again replaces an older
    // manifest.
    if (!error) fs::copy_file(folder / "manifest.xml", sideload, fs::copy_options::overwrite_existing, error);
    if (error) return fail("写入 " + name + " 加载项清单失败：" + plugin_server::error_text(error));
    std::string message = name + " 插件安装成功！请重新启动 " + name + "，然后在「插入」→「我的加载项」中打开 Kestrine。";
    // By now the add-in is in place, so a trust failure adds a line to the success message instead
    // of failing the command.
    if (auto trusted = trust_dev_certificate(state); !trusted)
        message += "\n开发证书未能自动信任（" + trusted.error() + "），请手动信任该证书。";
    return Json(lossy_utf8(message));
}

Result<Json> uninstall_addin(Application& app, const OfficeAddin& addin) {
    const OfficePluginState& state = office_plugin_state(app);
    const std::string name(addin.app_name);
    if (state.home.empty()) return fail("无法确定用户主目录，" + name + " 插件未卸载");
    std::error_code error;
    // A manifest that is already gone sets no error, so uninstalling twice succeeds. The copied
    // add-in folder stays.
    fs::remove(sideload_manifest(state.home, addin), error);
    if (error) return fail("删除 " + name + " 加载项清单失败：" + plugin_server::error_text(error));
    state.apps->quit(std::string(addin.process_name));
    return Json(name + " 插件已卸载。如 " + name + " 正在运行，已将其关闭以卸下插件。");
}

Json addin_status(Application& app, const OfficeAddin& addin) {
    const OfficePluginState& state = office_plugin_state(app);
    std::error_code error;
    // A file system error counts as not installed, as does an unknown home folder.
    return !state.home.empty() && fs::exists(sideload_manifest(state.home, addin), error);
}

// The add-in is a template argument so that each instance is a plain function with the handler's
// signature.
template <const OfficeAddin& addin>
Result<Json> install(Application& app, const CommandCall&) {
    return install_addin(app, addin);
}

template <const OfficeAddin& addin>
Result<Json> uninstall(Application& app, const CommandCall&) {
    return uninstall_addin(app, addin);
}

template <const OfficeAddin& addin>
Result<Json> status(Application& app, const CommandCall&) {
    return addin_status(app, addin);
}

}  // namespace

std::vector<CommandSpec> office_plugin_commands() {
    return {
        {"word_plugin_install", CommandThread::Blocking, install<word_addin>},
        {"word_plugin_uninstall", CommandThread::Blocking, uninstall<word_addin>},
        {"word_plugin_status", CommandThread::Blocking, status<word_addin>},
        {"excel_plugin_install", CommandThread::Blocking, install<excel_addin>},
        {"excel_plugin_uninstall", CommandThread::Blocking, uninstall<excel_addin>},
        {"excel_plugin_status", CommandThread::Blocking, status<excel_addin>},
        {"ppt_plugin_install", CommandThread::Blocking, install<powerpoint_addin>},
        {"ppt_plugin_uninstall", CommandThread::Blocking, uninstall<powerpoint_addin>},
        {"ppt_plugin_status", CommandThread::Blocking, status<powerpoint_addin>},
    };
}

}  // namespace kestrine
