/*
 * Replaces each closure of a PanelActions value with a wrapper that tests a weak owner and the
 * closure itself at the moment of the call, then forwards the arguments or returns a fallback.
 * inert() takes the same path with no owner, so its calls all end in the fallback.
 */
#include "OrvelUI/Panel/PanelActions.h"

#include <utility>

namespace orvel {
namespace {

// Wraps one closure so it runs only while the owner lives; `fallback` answers otherwise.
template <class Result, class... Args, class Fallback>
std::function<Result(Args...)> weakly(QPointer<const QObject> owner, std::function<Result(Args...)> action,
                                      Fallback fallback) {
    return [owner, action = std::move(action), fallback](Args... args) -> Result {
        // Calling an empty std::function throws, so a missing closure takes the fallback too.
        if (!owner || !action) {
            return fallback();
        }
        return action(std::forward<Args>(args)...);
    };
}

template <class... Args>
void guard(QPointer<const QObject> owner, std::function<void(Args...)>& action) {
    action = weakly(owner, std::move(action), [] {});
}

} // namespace

PanelActions PanelActions::inert() {
    return guarded(nullptr, {});
}

PanelActions PanelActions::guarded(const QObject* owner, PanelActions actions) {
    const QPointer<const QObject> weak(owner);
    // A closure added to the struct needs its own line here, or it stays unwrapped.
    guard(weak, actions.paste);
    guard(weak, actions.copy);
    guard(weak, actions.pasteSnippet);
    guard(weak, actions.togglePreview);
    // The fallback has to return an object, so it makes an empty QMimeData, not a null pointer.
    actions.dragProvider = weakly(weak, std::move(actions.dragProvider), [] { return std::make_unique<QMimeData>(); });
    guard(weak, actions.searchFieldCreated);
    guard(weak, actions.paletteFieldCreated);
    guard(weak, actions.closeOverlay);
    guard(weak, actions.open);
    guard(weak, actions.share);
    guard(weak, actions.openActions);
    guard(weak, actions.aiPaste);
    guard(weak, actions.aiCopy);
    guard(weak, actions.openAI);
    guard(weak, actions.runAI);
    guard(weak, actions.pastePlain);
    guard(weak, actions.transform);
    return actions;
}

} // namespace orvel
