/*
 * Locates the module folder once per process, opens shared objects from it on request and keeps
 * each success in a map keyed by file name. Later requests for that name get the same pointer, and
 * a mutex covers both lookup and loading.
 */
#include "OrvelCore/Base/LoadableModule.h"

#include "OrvelCore/Base/BuildSettingsValues.h"
#include "OrvelCore/Base/Log.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace orvel {
namespace {

const Logger log("modules");

} // namespace

std::filesystem::path LoadableModule::directory() {
    static const std::filesystem::path folder = [] {
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            // The ".." is resolved textually: /usr/bin with ../lib/tavra becomes /usr/lib/tavra.
            auto beside = (program.parent_path() / TAVRA_BUILD_MODULE_DIR_FROM_PROGRAM).lexically_normal();
            if (std::filesystem::is_directory(beside, error)) {
                return beside;
            }
        }
        return std::filesystem::path(TAVRA_BUILD_MODULE_DIR);
    }();
    return folder;
}

std::expected<const LoadableModule*, std::string> LoadableModule::shared(std::string_view fileName) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<LoadableModule>, std::less<>> loaded;
    // Held through dlopen so that two threads cannot both load one name; a module's static
    // initialisers must therefore not call shared().
    const std::scoped_lock lock(mutex);
    if (const auto found = loaded.find(fileName); found != loaded.end()) {
        return found->second.get();
    }
    auto path = directory() / fileName;
    // RTLD_LOCAL keeps the module's libraries' symbols from interposing on the program's.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failure is not stored, so the next call tries again.
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        return std::unexpected(reason != nullptr ? std::string(reason) : "cannot load " + path.string());
    }
    log.info("loaded {}", path.string());
    auto module = std::unique_ptr<LoadableModule>(new LoadableModule(std::move(path), handle));
    const LoadableModule* result = module.get();
    // The map owns the object through a pointer, so the address handed out survives later
    // insertions.
    loaded.emplace(std::string(fileName), std::move(module));
    return result;
}

void* LoadableModule::symbol(const char* name) const { return ::dlsym(handle_, name); }

} // namespace orvel
