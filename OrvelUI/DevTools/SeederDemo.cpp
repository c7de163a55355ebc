/*
 * Builds the fixed showcase history and inserts it through the same steps as the generated set.
 * demoDrafts lists the clips from newest to oldest, with one picture drawn in memory by
 * demoDashboardPNG. seedDemo opens the store first, replaces the shared capture time of the drafts
 * with ages taken from their positions, and only then reverses the list for insertion. The drawing
 * helpers take coordinates from the bottom left and share the canvas height to turn them into
 * Qt's.
 */
#include "OrvelUI/DevTools/Seeder.h"
#include "OrvelUI/DevTools/SeederSupport.h"

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelStore/ClipStore.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <ranges>

namespace orvel::Seeder {
namespace {

// Seconds between neighbouring demo clips, and the age of the newest one.
constexpr double demoSpacing = 412;
constexpr double demoNewestAge = 40;

constexpr std::string_view codeText =
    "export async function fetchInvoices(customerId: string) {\n"
    "  const res = await fetch(`/api/customers/${customerId}/invoices`);\n"
    "  if (!res.ok) throw new Error(`Request failed: ${res.status}`);\n"
    "  return (await res.json()) as Invoice[];\n"
    "}";
constexpr std::string_view documentationLink = "https://en.cppreference.com/w/cpp/utility/expected";
constexpr std::string_view documentationTitle = "std::expected - cppreference.com";
constexpr std::string_view pullRequestLink = "https://github.com/fernhollow/web/pull/482";
constexpr std::string_view pullRequestTitle = "Add invoice export by fernhollow \u00B7 Pull Request #482";
constexpr std::string_view contactAddress = "maya.lindgren@fernhollow.example";
constexpr std::string_view checklist =
    "Launch checklist for Friday\n"
    "1. Freeze the release branch at noon and tag v2.4.0\n"
    "2. Run the smoke tests on staging, then promote the build\n"
    "3. Publish the changelog and the blog post\n"
    "4. Email beta customers with the upgrade notes\n"
    "5. Watch error rates for the first two hours and keep the rollback ready";
constexpr std::string_view manifest =
    "{\n"
    "  \"name\": \"fernhollow-web\",\n"
    "  \"version\": \"2.4.0\",\n"
    "  \"scripts\": { \"dev\": \"astro dev\", \"build\": \"astro build\" },\n"
    "  \"engines\": { \"node\": \">=20\" }\n"
    "}";
constexpr std::string_view query =
    "SELECT c.name, SUM(i.amount) AS revenue\n"
    "FROM invoices i\n"
    "JOIN customers c ON c.id = i.customer_id\n"
    "WHERE i.paid_at >= '2026-07-01'\n"
    "GROUP BY c.name\n"
    "ORDER BY revenue DESC\n"
    "LIMIT 10;";

// sRGB components 0..1 rounded to bytes: (0.61, 0.86, 0.99) and 0.12.
constexpr std::uint32_t codeForeground = 0x9CDBFC;
// 0.12 * 255 = 30.6 rounds to 31, or 0x1F, in all three channels; the foreground's 0.61 * 255 =
// 155.55 rounds to 156, or 0x9C.
constexpr std::uint32_t codeBackground = 0x1F1F1F;

// Stores the text twice, as the item's representation and as plainText, so both must come from the
// same string. The time passed in holds only until seedDemo sets an age by position.
ClipDraft textDraft(std::string_view text, std::string_view bundleID, std::string_view app, Date now,
                    std::optional<std::string> rtf = std::nullopt) {
    ClipDraft draft;
    draft.items.push_back(textItem(text, std::move(rtf)));
    draft.source = sourceOf(bundleID, app);
    draft.capturedAt = now;
    draft.plainText = std::string(text);
    return draft;
}

ClipDraft linkDraft(std::string_view link, std::string_view title, std::string_view bundleID, std::string_view app,
                    Date now) {
    ClipDraft draft = textDraft(link, bundleID, app, now);
    draft.source.url = Url::parse(link);
    draft.source.pageTitle = std::string(title);
    return draft;
}

// ---- The dashboard image ----

constexpr int canvasWidth = 1440;
// flipped and drawText subtract from this height, so changing it shifts everything measured from
// the bottom.
constexpr int canvasHeight = 900;

QColor rgb(int r, int g, int b) {
    return QColor(r, g, b);
}

// The drawing below is given with the origin at the bottom left; Qt's is at the top left.
QRectF flipped(double x, double y, double width, double height) {
    // A card with its bottom at 600 and a height of 160 gets its top edge at 900 - 600 - 160 =
    // 140.
    return QRectF(x, canvasHeight - y - height, width, height);
}

// fillPath draws no outline, so the pen colour left behind by drawText has no effect on the shape.
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

// Text whose bounding box has its bottom-left corner at (x, y) in bottom-left coordinates.
void drawText(QPainter& painter, const QString& text, double x, double y, int pixelSize, QFont::Weight weight,
              const QColor& colour) {
    // A size in pixels replaces the application font's own size, so the layout does not follow the
    // screen's resolution.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    painter.setFont(font);
    painter.setPen(colour);
    // Qt places text by its baseline, which lies the descent above the bottom of the box. With y =
    // 820 and a descent of 6 the baseline is at 900 - 820 - 6 = 74.
    const QFontMetricsF metrics(font);
    painter.drawText(QPointF(x, canvasHeight - y - metrics.descent()), text);
}

} // namespace

std::optional<Bytes> demoDashboardPNG() {
    // Fonts need the application's font database.
    if (QGuiApplication::instance() == nullptr) {
        return std::nullopt;
    }
    QImage image(canvasWidth, canvasHeight, QImage::Format_ARGB32);
    if (image.isNull()) {
        return std::nullopt;
    }
    {
        // The enclosing block ends the painter before the image is encoded below; on the early
        // return it also goes before the image it draws on.
        QPainter painter(&image);
        if (!painter.isActive()) {
            return std::nullopt;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QColor ink = rgb(23, 24, 28);
        const QColor label = rgb(107, 111, 123);

        // A new QImage has uninitialised pixels, so this fill must cover the whole canvas and come
        // before the rest.
        painter.fillRect(QRectF(0, 0, canvasWidth, canvasHeight), rgb(244, 245, 248));
        painter.fillRect(flipped(0, 0, 260, 900), rgb(27, 29, 36));
        drawText(painter, "Fernhollow", 40, 820, 26, QFont::Bold, Qt::white);
        const std::array<const char*, 5> navigation = {"Overview", "Revenue", "Customers", "Invoices", "Settings"};
        // Entries go down in steps of 56: 730, 674, 618, 562, 506.
        for (std::size_t i = 0; i < navigation.size(); ++i) {
            drawText(painter, navigation[i], 40, 730 - 56.0 * static_cast<double>(i), 20, QFont::Medium,
                     rgb(201, 204, 214));
        }
        drawText(painter, "Revenue overview", 310, 810, 34, QFont::Bold, ink);

        struct Card {
            const char* label;
            const char* value;
        };
        constexpr std::array<Card, 3> cards = {{
            {"Monthly revenue", "$48,210"},
            {"New customers", "312"},
            {"Churn", "1.8%"},
        }};
        // Cards start at 310, 670 and 1030, 30 apart at a width of 330. The last ends at 1360, the
        // right edge of the chart panel below (310 + 1050).
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const double x = 310 + 360.0 * static_cast<double>(i);
            constexpr double bottom = 600;
            constexpr double height = 160;
            fillRounded(painter, flipped(x, bottom, 330, height), 18, Qt::white);
            drawText(painter, cards[i].label, x + 28, bottom + height - 56, 20, QFont::Medium, label);
            drawText(painter, cards[i].value, x + 28, bottom + 34, 40, QFont::DemiBold, ink);
        }

        fillRounded(painter, flipped(310, 60, 1050, 500), 18, Qt::white);
        drawText(painter, "Revenue by month", 338, 504, 20, QFont::Medium, label);
        constexpr std::array<double, 12> heights = {0.42, 0.55, 0.48, 0.63, 0.58, 0.71,
                                                    0.69, 0.78, 0.74, 0.86, 0.82, 0.95};
        // Bars are 46 wide and start every 82, the last at 360 + 82 * 11 = 1262. Its share of 0.95
        // makes it 323 high, up to y = 423 and so under the title at 504; only this last bar gets
        // the dark colour.
        for (std::size_t i = 0; i < heights.size(); ++i) {
            const QColor colour = i + 1 == heights.size() ? rgb(75, 91, 146) : rgb(201, 208, 230);
            fillRounded(painter, flipped(360 + 82.0 * static_cast<double>(i), 100, 46, 340 * heights[i]), 8, colour);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is written into the byte array in memory; a failed encoding gives nullopt like the
    // failures above.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return Bytes(png.begin(), png.end());
}

// The order here sets the ages: seedDemo dates each clip by its position, the first being the
// newest. Inserting an entry makes all those after it older.
std::vector<ClipDraft> demoDrafts(Date now) {
    std::vector<ClipDraft> drafts;
    RichTextStyle codeStyle;
    codeStyle.monospaced = true;
    codeStyle.pointSize = 12;
    codeStyle.foreground = codeForeground;
    codeStyle.background = codeBackground;
    drafts.push_back(textDraft(codeText, "com.microsoft.VSCode", "Code", now, richText(codeText, codeStyle)));
    drafts.push_back(linkDraft(documentationLink, documentationTitle, "com.apple.Safari", "Safari", now));
    drafts.push_back(textDraft("#4B5B92", "com.figma.Desktop", "Figma", now));
    drafts.push_back(textDraft(checklist, "com.apple.Notes", "Notes", now));
    // Without a picture the later clips move up one position and become 412 seconds younger. This
    // draft has no plain text, only the PNG representation.
    if (auto png = demoDashboardPNG()) {
        ClipDraft image;
        image.items.push_back(ClipItem{{ClipRepresentation{std::string(PasteboardTypes::png), std::move(*png)}}});
        image.source = sourceOf("com.apple.screencaptureui", "Screenshot");
        image.capturedAt = now;
        drafts.push_back(std::move(image));
    }
    drafts.push_back(textDraft(contactAddress, "com.apple.mail", "Mail", now));
    drafts.push_back(textDraft("pnpm --filter web build && wrangler deploy --env production", "com.apple.Terminal",
                               "Terminal", now));
    drafts.push_back(textDraft("Can you send me the updated deck before 3pm? I want to walk the team through the "
                               "pricing slide.",
                               "com.tinyspeck.slackmacgap", "Slack", now));
    drafts.push_back(textDraft(manifest, "com.microsoft.VSCode", "Code", now));
    drafts.push_back(textDraft("27 Alder Row, Suite 4, Millbrook, OR 97000", "com.google.Chrome", "Google Chrome", now));
    drafts.push_back(textDraft("+1 (503) 555-0176", "com.apple.MobileSMS", "Messages", now));
    drafts.push_back(textDraft(query, "com.microsoft.VSCode", "Code", now));
    drafts.push_back(linkDraft(pullRequestLink, pullRequestTitle, "com.google.Chrome", "Google Chrome", now));
    drafts.push_back(textDraft("Good tools stay out of the way until the moment you need them.", "com.apple.Safari",
                               "Safari", now));
    drafts.push_back(textDraft("#E8A33D", "com.figma.Desktop", "Figma", now));
    drafts.push_back(textDraft("Thanks for the quick turnaround! The new onboarding flow is live and signups are up "
                               "18% week over week.",
                               "com.apple.mail", "Mail", now));
    return drafts;
}

SeederResult<void> seedDemo(const std::filesystem::path& folder) {
    auto store = openStore(folder);
    if (!store) {
        return std::unexpected(std::move(store.error()));
    }
    // Read once, so the gaps between clips are exact.
    const Date now = Date::now();
    std::vector<ClipDraft> drafts = demoDrafts(now);
    for (std::size_t p = 0; p < drafts.size(); ++p) {
        // Position 0 is 40 seconds old, position 1 is 452 and position 15 is 6220. This has to run
        // before the reversal, or the clip listed last would become the newest.
        drafts[p].capturedAt = now.addingSeconds(-(demoSpacing * static_cast<double>(p) + demoNewestAge));
    }
    // Oldest first, so the store's ids ascend from the oldest to the newest as for real copies.
    std::ranges::reverse(drafts);
    return insertAll(**store, drafts);
}

} // namespace orvel::Seeder
