#include "Tavra/SnapshotScenes.h"

#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelAI/Settings/AIProviderSettings.h"
#include "OrvelAI/Vocabulary/AIAction.h"
#include "OrvelAI/Vocabulary/AIProviderID.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/App/AppController.h"
#include "OrvelUI/App/ClearHistoryAlert.h"
#include "OrvelUI/App/StatusMenu.h"
#include "OrvelUI/DevTools/StatusMenuListing.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Notch/NotchShape.h"
#include "OrvelUI/Notch/NotchSnapshots.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelUI/Panel/PanelPreview.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/QRCodeAlert.h"
#include "OrvelUI/Preview/QRCode.h"
#include "OrvelUI/Settings/AppListEditor.h"
#include "OrvelUI/Settings/ApplicationPicker.h"
#include "OrvelServices/AI/AIController.h"
#include "OrvelServices/AI/AIPaneState.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelUI/Settings/ShortcutRecorder.h"
#include "OrvelUI/Settings/SnippetController.h"
#include "OrvelUI/Settings/SnippetEditor.h"
#include "OrvelUI/Onboarding/FeedbackDiagnostics.h"
#include "OrvelUI/Onboarding/FeedbackMail.h"
#include "OrvelUI/Onboarding/FeedbackView.h"
#include "OrvelUI/Onboarding/OnboardingView.h"
#include "OrvelUI/Onboarding/WhatsNewView.h"
#include "OrvelCapture/PasteboardAccessProvider.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/CalloutCard.h"
#include "OrvelUI/Stack/StackHUDModel.h"
#include "OrvelUI/Stack/StackHUDView.h"
#include "OrvelUI/Shared/ThemedAlert.h"

#include <QPlainTextEdit>
#include <QAction>
#include <QLineEdit>
#include <QToolButton>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QMenu>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace orvel {
namespace {

constexpr std::chrono::milliseconds menuPicturesWait{600};
// How long the settings window settles after it opens before it is captured.
constexpr std::chrono::milliseconds settingsSettle{800};

// The AI pane over sample settings and keys of its own, so the user's settings and keyring are
// never touched and nothing leaves the machine: a fresh install's local server, OpenAI with a saved key,
// Google Gemini waiting for a key, and Anthropic with a saved key and a distant plain-http server, to which the key test refuses
// to send the key (before any request).
struct AIPaneSample {
    struct Setup {
        std::string name;
        AIProviderID provider;
        std::optional<std::string> server;
        std::optional<std::string> key;
        bool test = false;
    };
    static const std::vector<Setup>& setups() {
        static const std::vector<Setup> all = {
            {"settings-ai-local", AIProviderSettings::defaultProvider, std::nullopt, std::nullopt, false},
            {"settings-ai-openai", AIProviderID::openAI, std::nullopt, "sk-proj-sample0123456789abcdefWXYZ", false},
            {"settings-ai-entry", AIProviderID::gemini, std::nullopt, std::nullopt, false},
            {"settings-ai-refused", AIProviderID::anthropic, "http://ai-gateway.example.com/v1",
             "sk-ant-sample-0123456789", true},
        };
        return all;
    }

    explicit AIPaneSample(SnapshotRun& run, const Setup& setup)
        : defaults(std::string(UserDefaults::standardDomain), folder.path().toStdString()),
          keys(std::make_shared<InMemoryAIKeyStore>()), ai(defaults, keys), context(run.app().preferences()) {
        AIProviderSettings settings = AIProviderSettings::defaults();
        settings.provider = setup.provider;
        if (setup.server) {
            settings.baseURLs[setup.provider] = *Url::parse(*setup.server);
        }
        ai.setSettings(settings);
        if (setup.key) {
            (void)keys->setAPIKey(*setup.key, setup.provider);
        }
        context.ai = &ai;
        pane.reset(SettingsPanes::make(SettingsSection::ai, context));
        pane->setFixedWidth(paneWidth);
        pane->setAutoFillBackground(true);
        if (setup.test) {
            // The key check refuses plain http to another machine before any request.
            if (auto* state = pane->findChild<AIPaneState*>()) {
                state->testSavedKey(setup.provider);
            }
        }
    }

    static constexpr int paneWidth = 560;
    QTemporaryDir folder;
    UserDefaults defaults;
    std::shared_ptr<InMemoryAIKeyStore> keys;
    AIController ai;
    SettingsContext context;
    std::unique_ptr<QWidget> pane;
};

// The tray menu as it would open now, as text and as an image: the tray's own menu, rebuilt;
// without a tray (a bare X server) the same entries built into a menu of our own.
void printStatusMenu(SnapshotRun& run) {
    AppController& app = run.app();
    QMenu own;
    QMenu* menu = nullptr;
    if (QSystemTrayIcon* item = app.statusItem(); item != nullptr && item->contextMenu() != nullptr) {
        app.rebuildStatusMenu();
        menu = item->contextMenu();
    } else if (app.populateStatusMenu) {
        app.populateStatusMenu(own);
        menu = &own;
    }
    if (menu == nullptr) {
        return;
    }
    const Date now = Clock::system().now();
    const auto subtitle = [&app, now](const QAction& action) -> std::optional<std::string> {
        // Only the recent clips carry their clip's id.
        bool isID = false;
        const qlonglong id = action.data().toLongLong(&isID);
        if (!isID || app.library() == nullptr) {
            return std::nullopt;
        }
        for (const ClipHeader& header : app.library()->headers()) {
            if (header.id == id) {
                return StatusMenu::subtitle(header, now);
            }
        }
        return std::nullopt;
    };
    for (const std::string& line : statusMenuListing(*menu, subtitle)) {
        run.print(line);
    }
    // Thumbnails the cache decodes off the main thread arrive in their entries meanwhile.
    QEventLoop settle;
    QTimer::singleShot(menuPicturesWait, &settle, &QEventLoop::quit);
    settle.exec();
    menu->ensurePolished();
    run.renderView(*menu, "menu");
}

// ORVEL_SNAPSHOT_ICON names an image that stands in for the application's icon; one that does not
// load changes nothing.
void applyIconOverride(SnapshotRun&) {
    const QString path = qEnvironmentVariable("ORVEL_SNAPSHOT_ICON");
    if (path.isEmpty()) {
        return;
    }
    const QImage image(path);
    if (!image.isNull()) {
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    }
}

// The first-run pages as the window shows them, with a finish that does nothing; then the
// permissions page with pasting not possible and possible.
void renderOnboardingPages(SnapshotRun& run) {
    const Shortcut shortcut = run.app().preferences().shortcut();
    QStringList caps;
    for (const std::string& part : KeyCodes::displayParts(shortcut.keyCode, shortcut.modifiers)) {
        caps << QString::fromStdString(part);
    }
    PasteService& paste = run.app().pasteService();
    const OnboardingView::Permissions permissions{[&paste] { return paste.canPostKeys(); },
                                                  PasteboardAccessProvider()};
    int n = 0;
    for (const OnboardingView::Step step : OnboardingView::allSteps) {
        OnboardingView page(caps, [](bool) {}, permissions, step);
        run.renderView(page, "onboarding-" + std::to_string(n++));
    }
    for (const bool trusted : {false, true}) {
        OnboardingView page(caps, [](bool) {}, permissions, OnboardingView::Step::permissions, trusted);
        run.renderView(page, trusted ? "onboarding-permissions-granted" : "onboarding-permissions-needed");
    }
}

// The release notes with the whole table, and the feedback form with its diagnostics unfolded.
void renderWhatsNewAndFeedback(SnapshotRun& run) {
    const Shortcut shortcut = run.app().preferences().shortcut();
    const auto all = WhatsNew::allReleases();
    WhatsNewView notes({all.begin(), all.end()},
                       QString::fromStdString(KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers)), [] {});
    run.renderView(notes, "whatsnew");
    FeedbackView form(QString::fromStdString(FeedbackDiagnostics::text(run.app().services())), {}, {});
    form.disclosure()->setChecked(true);
    run.renderView(form, "feedback");
    // No mail program took the message: the reason, and the offer to copy it.
    FeedbackView unsent(QString::fromStdString(FeedbackDiagnostics::text(run.app().services())), {}, {});
    unsent.editor()->setPlainText(QStringLiteral("The panel opens on the wrong screen."));
    unsent.setCopyAction([] {});
    unsent.showError(QString::fromUtf8(FeedbackSender::notSentText)
                         .arg(QString::fromStdString(Brand::supportEmail())));
    run.renderView(unsent, "feedback-not-sent");
}

void renderCallout(SnapshotRun& run) {
    const Shortcut shortcut = run.app().preferences().shortcut();
    CalloutCard card(QString::fromStdString(KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers)), [] {});
    card.setArrow(WindowPlacement::CalloutArrow::up, 165);
    run.renderView(card, "callout");
}

// The Paste Stack display one entry into a stack of five, for the demo history's contact.
void renderStackHUD(SnapshotRun& run) {
    StackHUDModel model;
    model.setState({{"maya.lindgren@fernhollow.example", "27 Alder Row, Suite 4, Millbrook", "+1 (503) 555-0176",
                     "Thanks!"},
                    1,
                    5});
    StackHUDView view(model, [] {});
    run.renderView(view, "stack.png");
}

constexpr std::string_view snippetSample =
    "Thanks for reaching out, {clipboard}!\n\nI'll get back to you by {weekday}.\n\nBest,\nMaya";

// The AI result card while a summary streams in, and once it has finished.
AIResultState sampleAIResult(bool running) {
    AIResultState state;
    state.title = std::string(title(AIAction::summarize));
    // A local model: nothing leaves the computer.
    state.providerName = std::string(title(AIProviderID::ollama));
    state.leavesDevice = false;
    state.isRunning = running;
    state.text = running ? "Freeze the release branch at noon, tag v2.4.0 and run the smoke tests"
                         : "Freeze the release branch at noon, tag v2.4.0 and run the smoke tests on staging before "
                           "promoting the build. Then publish the changelog, email beta customers and watch error "
                           "rates for two hours with the rollback ready.";
    if (!running) {
        state.usage = "412 tokens";
    }
    return state;
}

} // namespace

std::vector<SnapshotScene> snapshotScenes() {
    const auto now = SnapshotRun::step;
    const auto capture = SnapshotRun::panelCapture;
    const auto flag = [](std::string_view name) {
        return [name](const SnapshotOptions& options) { return options.has(name); };
    };
    std::vector<SnapshotScene> scenes;

    // The tray menu, as text.
    scenes.push_back({"menu", flag("--menu"), [=](const SnapshotOptions&) {
                          return std::vector{now(printStatusMenu)};
                      }});

    // The clear-history question, in its alert card.
    scenes.push_back({"clear-history", flag("--clear-history"), [=](const SnapshotOptions&) {
                          return std::vector{now([](SnapshotRun& run) {
                              const auto alert = clearHistoryAlert();
                              run.renderView(*alert, "clear-history");
                          })};
                      }});

    // A link's QR code, in the same card.
    scenes.push_back({"qr-code", flag("--qr-code"), [=](const SnapshotOptions&) {
                          return std::vector{now([](SnapshotRun& run) {
                              const QString link = QStringLiteral("https://example.com/tavra/getting-started");
                              const auto alert = qrCodeAlert(link, qrCodeImage(link, ThemedAlert::pictureSide).value());
                              run.renderView(*alert, "qr-code");
                          })};
                      }});

    // The first-run pages and the callout card, then What's New and the feedback form.
    scenes.push_back({"onboarding", flag("--onboarding"), [=](const SnapshotOptions&) {
                          return std::vector{now(applyIconOverride), now(renderOnboardingPages), now(renderCallout),
                                             now(renderWhatsNewAndFeedback)};
                      }});

    // The open notch shelf over the panel's clips, then a standing pulse.
    scenes.push_back({"notch", flag("--notch"), [=](const SnapshotOptions& o) {
                          auto picture = std::make_shared<std::unique_ptr<QWidget>>();
                          SnapshotStep build = now([picture, scope = o.scope, transparent = o.has("--transparent")](
                                                       SnapshotRun& run) {
                              if (scope) {
                                  run.model().setFilter(PanelFilter::kind(*scope));
                              }
                              UserDefaults& defaults = run.app().defaults();
                              *picture = NotchSnapshots::shelfPicture(
                                  run.model(), transparent, [&defaults] { return NotchMeasures::read(defaults); },
                                  [&run] {
                                      const Shortcut shortcut = run.app().preferences().shortcut();
                                      return QString::fromStdString(
                                          KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers));
                                  });
                          });
                          SnapshotStep write = now([picture](SnapshotRun& run) {
                              run.renderView(**picture, "notch.png");
                              UserDefaults& defaults = run.app().defaults();
                              const auto pulse =
                                  NotchSnapshots::pulsePicture([&defaults] { return NotchMeasures::read(defaults); });
                              run.renderView(*pulse, "pulse.png");
                              picture->reset();
                          });
                          write.wait = std::chrono::milliseconds(900);
                          return std::vector{build, write};
                      }});

    scenes.push_back({"stack-hud", flag("--stack-hud"), [=](const SnapshotOptions&) {
                          return std::vector{now(renderStackHUD)};
                      }});

    scenes.push_back({"scope", [](const SnapshotOptions& o) { return o.scope.has_value(); },
                      [=](const SnapshotOptions& o) {
                          return std::vector{
                              now([kind = *o.scope](SnapshotRun& run) { run.model().setFilter(PanelFilter::kind(kind)); }),
                              capture("scope")};
                      }});

    scenes.push_back({"search", [](const SnapshotOptions& o) { return o.query.has_value(); },
                      [=](const SnapshotOptions& o) {
                          return std::vector{now([query = *o.query](SnapshotRun& run) { run.model().setQuery(query); }),
                                             capture("search")};
                      }});

    scenes.push_back({"preview", flag("--preview"), [=](const SnapshotOptions&) {
                          // Rows the selection moves before the preview opens; "0" waits longer.
                          const QString index = qEnvironmentVariable("ORVEL_PREVIEW_INDEX");
                          bool isNumber = false;
                          const int rows = index.toInt(&isNumber);
                          const auto settle = index == QStringLiteral("0") ? std::chrono::milliseconds(4000)
                                                                          : std::chrono::milliseconds(1800);
                          SnapshotStep open = now([moves = isNumber ? rows : 4](SnapshotRun& run) {
                              run.model().moveSelection(moves, false);
                              run.panel().togglePreview();
                          });
                          open.wait = std::chrono::milliseconds(300);
                          SnapshotStep write = now([](SnapshotRun& run) {
                              if (PanelPreview* preview = run.panel().preview(); preview && preview->window()) {
                                  run.renderView(*preview->window(), "preview", true);
                              }
                              run.panel().togglePreview();
                          });
                          write.wait = settle;
                          return std::vector{now([](SnapshotRun& run) { run.model().setQuery(""); }), open, write};
                      }});

    scenes.push_back({"actions", flag("--actions"), [=](const SnapshotOptions&) {
                          return std::vector{now([](SnapshotRun& run) { run.panel().openActions(); }),
                                             capture("actions"),
                                             now([](SnapshotRun& run) { run.model().closeOverlay(); })};
                      }});

    scenes.push_back({"cheatsheet", flag("--cheatsheet"), [=](const SnapshotOptions&) {
                          return std::vector{now([](SnapshotRun& run) { run.model().setOverlay(Overlay::cheatSheet); }),
                                             capture("cheatsheet"),
                                             now([](SnapshotRun& run) { run.model().setOverlay(Overlay::none); })};
                      }});

    // The AI result card, streaming and finished.
    scenes.push_back({"ai-result", flag("--ai-result"), [=](const SnapshotOptions&) {
                          return std::vector{
                              now([](SnapshotRun& run) { run.panel().presentAIResult(sampleAIResult(true)); }),
                              capture("ai-running"),
                              now([](SnapshotRun& run) { run.panel().presentAIResult(sampleAIResult(false)); }),
                              capture("ai-result"),
                              now([](SnapshotRun& run) { run.model().closeOverlay(); })};
                      }});

    // The AI pane in its main states, drawn over sample settings and keys.
    scenes.push_back({"ai-settings", flag("--ai-settings"), [=](const SnapshotOptions&) {
                          std::vector<SnapshotStep> steps;
                          auto sample = std::make_shared<std::unique_ptr<AIPaneSample>>();
                          for (const AIPaneSample::Setup& setup : AIPaneSample::setups()) {
                              steps.push_back(now([sample, setup](SnapshotRun& run) {
                                  *sample = std::make_unique<AIPaneSample>(run, setup);
                              }));
                              // The saved key and the availability arrive from their threads.
                              SnapshotStep write = now([sample, name = setup.name](SnapshotRun& run) {
                                  run.renderView(*(*sample)->pane, name);
                                  sample->reset();
                              });
                              write.wait = settingsSettle;
                              steps.push_back(std::move(write));
                          }
                          return steps;
                      }});

    // The snippet editor on a new snippet made from a clip's text, with an abbreviation typed.
    scenes.push_back({"snippet-editor", flag("--snippet-editor"), [=](const SnapshotOptions&) {
                          SnapshotStep open = now([](SnapshotRun& run) {
                              if (SnippetController* snippets = run.app().snippets()) {
                                  snippets->open(std::nullopt, std::string(snippetSample));
                                  if (SnippetEditorWindow* window = snippets->window(); window && window->editor()) {
                                      window->editor()->abbreviationField()->setText(QStringLiteral(";thx"));
                                  }
                              }
                          });
                          SnapshotStep write = now([](SnapshotRun& run) {
                              if (SnippetController* snippets = run.app().snippets(); snippets && snippets->window()) {
                                  run.captureWindow(*snippets->window(), "snippet-editor");
                                  snippets->window()->close();
                              }
                          });
                          write.wait = settingsSettle;
                          return std::vector{open, write};
                      }});

    // The settings window on the pane named after --settings (unless that is missing or another
    // flag), else on the pane it shows; it stays open until the run ends.
    scenes.push_back({"settings", flag("--settings"), [=](const SnapshotOptions& o) {
                          std::optional<std::string> pane;
                          if (const auto named = o.valueAfter("--settings"); named && !named->starts_with("--")) {
                              pane = std::string(*named);
                          }
                          SnapshotStep write = now([](SnapshotRun& run) {
                              if (const SettingsWindowController* settings = run.app().settings();
                                  settings != nullptr && settings->window() != nullptr) {
                                  run.captureWindow(*settings->window(), "settings");
                              }
                          });
                          write.wait = settingsSettle;
                          return std::vector{now([pane](SnapshotRun& run) { run.app().openSettings(pane); }), write};
                      }});

    // The settings' editors: the shortcut recorder listening, the application lists, the lock-rule
    // form, then the application picker over the installed applications.
    scenes.push_back({"editors", flag("--editors"), [=](const SnapshotOptions&) {
                          const auto settingsWindow = [](SnapshotRun& run) -> SettingsWindow* {
                              const SettingsWindowController* settings = run.app().settings();
                              return settings != nullptr ? settings->window() : nullptr;
                          };
                          const auto pane = [=](std::string section, std::string name) {
                              SnapshotStep open = now([section](SnapshotRun& run) { run.app().openSettings(section); });
                              SnapshotStep write = now([=](SnapshotRun& run) {
                                  if (SettingsWindow* window = settingsWindow(run)) {
                                      // The application list in sight, where the pane is taller.
                                      if (auto* list = window->findChild<AppListEditor*>()) {
                                          for (QWidget* up = list->parentWidget(); up != nullptr; up = up->parentWidget()) {
                                              if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                                                  scroll->ensureWidgetVisible(list, 0, 120);
                                                  break;
                                              }
                                          }
                                      }
                                      run.captureWindow(*window, name);
                                  }
                              });
                              write.wait = settingsSettle;
                              return std::vector{open, write};
                          };
                          std::vector<SnapshotStep> steps = pane("general", "editor-shortcut");
                          SnapshotStep listen = now([=](SnapshotRun& run) {
                              if (SettingsWindow* window = settingsWindow(run)) {
                                  if (auto* recorder = window->findChild<ShortcutRecorder*>()) {
                                      recorder->startRecording();
                                      run.captureWindow(*window, "editor-shortcut-listening");
                                      recorder->stopRecording();
                                  }
                              }
                          });
                          steps.push_back(listen);
                          for (const auto& [section, name] : {std::pair{"privacy", "editor-apps"},
                                                              std::pair{"paste", "editor-copy-only"},
                                                              std::pair{"locked", "editor-lock-rules"}}) {
                              std::ranges::copy(pane(section, name), std::back_inserter(steps));
                          }
                          auto picker = std::make_shared<std::unique_ptr<ApplicationPicker>>();
                          steps.push_back(now([picker](SnapshotRun&) {
                              *picker = std::make_unique<ApplicationPicker>(ApplicationPicker::Options{});
                              (*picker)->show();
                          }));
                          SnapshotStep writePicker = now([picker](SnapshotRun& run) {
                              run.captureWindow(**picker, "editor-picker");
                              picker->reset();
                          });
                          writePicker.wait = settingsSettle;
                          steps.push_back(writePicker);
                          return steps;
                      }});
    return scenes;
}

} // namespace orvel
