#include "OrvelUI/Preview/HostedViewsModule.h"

#include "OrvelCore/Base/LoadableModule.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelUI/Preview/Hosted/HostedViews.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <memory>
#include <optional>

// Qt's context that every later context shares with; exported by Qt Gui, declared in no public
// header. Qt makes it while the application starts when asked by an attribute, which loads the
// OpenGL stack (a software renderer on most machines, half a second and more) at every launch.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace orvel {
namespace {

const Logger log("preview");

struct Loaded {
    std::string fileName = HostedViews::fileName;
    // Set once tried, whatever came of it: a missing module is reported once, not per preview.
    std::optional<const HostedViews*> views;
};

Loaded& loaded() {
    static Loaded state;
    return state;
}

// The web engine renders through contexts shared with the global one, and checks for it when
// its library is loaded: made here, the OpenGL stack is loaded only by the first preview that
// needs the module. When no context can be made, the engine draws without the GPU.
void shareOpenGLContexts() {
    if (qt_gl_global_share_context() != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        return; // the engine says so itself
    }
    qt_gl_set_global_share_context(context.release());
    // Gone while the windowing system still is, as Qt's own would be.
    qAddPostRoutine([] {
        delete qt_gl_global_share_context();
        qt_gl_set_global_share_context(nullptr);
    });
}

const HostedViews* load(const std::string& fileName) {
    shareOpenGLContexts();
    const auto module = LoadableModule::shared(fileName);
    if (!module) {
        log.error("web page, video and PDF previews are off: {}", module.error());
        return nullptr;
    }
    auto* entry = (*module)->function<HostedViews::Entry>(HostedViews::entryName);
    const HostedViews* views = entry != nullptr ? entry(HostedViews::version) : nullptr;
    if (views == nullptr) {
        log.error("web page, video and PDF previews are off: {} is not of this build of Tavra",
                  (*module)->path().string());
    }
    return views;
}

} // namespace

const HostedViews* HostedViewsModule::views() {
    Loaded& state = loaded();
    if (!state.views) {
        state.views = load(state.fileName);
    }
    return *state.views;
}

void HostedViewsModule::useFileForTesting(std::string fileName) {
    loaded() = Loaded{};
    if (!fileName.empty()) {
        loaded().fileName = std::move(fileName);
    }
}

} // namespace orvel
