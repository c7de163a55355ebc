// Texts with a count are written once, "%n item(s)"; Qt picks "1 item" or "2 items" from a
// translation, so the English plural forms ship as one (translations/tavra_en.ts). They are
// installed as the application object is made, in the program and in every test alike.
#include "OrvelServices/Words/EnglishPlurals.h"

#include "OrvelCore/Base/Log.h"

#include <QCoreApplication>
#include <QTranslator>

namespace orvel::EnglishPlurals {
namespace {

constexpr Logger logger{"words"};
bool loaded = false;

} // namespace

void install() {
    // Owned by the application object, which removes it as it goes.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/orvel/translations/tavra_en.qm"))) {
        logger.error("the English plural forms could not be loaded");
        delete translator;
        return;
    }
    loaded = QCoreApplication::installTranslator(translator);
}

extern "C" void orvel_english_plurals_anchor() {}

bool installed() { return loaded; }

} // namespace orvel::EnglishPlurals

namespace {
void installEnglishPlurals() { orvel::EnglishPlurals::install(); }
} // namespace

Q_COREAPP_STARTUP_FUNCTION(installEnglishPlurals)
