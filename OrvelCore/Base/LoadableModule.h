#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Marks a module's entry points (modules hide every other symbol).
#define TAVRA_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace orvel {

// A part of Tavra built as its own shared object and loaded on first use, so the large
// libraries behind it (media, PDF, text recognition, the web engine) cost the launch
// nothing. Each module is loaded once and stays loaded: its libraries start threads and keep
// static state that must not be torn down under a running program.
class LoadableModule {
public:
    // `fileName`: the module's file, e.g. "tavra-media.so", looked up in `directory()`.
    // Thread-safe; later calls return the module loaded first.
    static std::expected<const LoadableModule*, std::string> shared(std::string_view fileName);

    // The folder holding the modules: the installed layout's module folder relative to the
    // running program's folder ("../lib/tavra") when it exists (an installed or built Tavra),
    // else the build's own module folder (tests and benchmarks run from other folders of the
    // build).
    static std::filesystem::path directory();

    // A symbol the module exports with C linkage, or null.
    void* symbol(const char* name) const;

    template <class Function> Function* function(const char* name) const {
        return reinterpret_cast<Function*>(symbol(name));
    }

    const std::filesystem::path& path() const { return path_; }

private:
    LoadableModule(std::filesystem::path path, void* handle) : path_(std::move(path)), handle_(handle) {}

    std::filesystem::path path_;
    void* handle_;
};

} // namespace orvel
