/*
 * Builds the tutorial's pages from a table of texts and fits each one to the size it is given.
 * build_tutorial_pages turns every row into three cards and a TutorialPage, whose constructor
 * stacks picture, title, subtitle and cards in a scroll area. Each resize then runs _fit, which
 * shrinks gaps, picture and margins in a fixed order before leaving the rest to scrolling. The two
 * steps are tied by _gaps, which the constructor fills and _fit goes through by index.
 */
#include "onboarding/tutorial.h"

#include "onboarding/dark_scroll_style.h"
#include "onboarding/tutorial_illustrations.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int PAGE_MARGIN_X = 40;
constexpr int PAGE_MARGIN_Y = 10;
constexpr int MIN_PAGE_MARGIN_Y = 4;
// Below the picture, the title and the subtitle.
constexpr int GAPS[] = {16, 6, 18};
// 40 px in all. _fit pairs GAPS[i] with _gaps[i], so the entries have to match the add_gap calls
// in number and order.
constexpr int GAPS_TOTAL = GAPS[0] + GAPS[1] + GAPS[2];
// The drawings' smallest texts stay readable down to this height.
constexpr int MIN_ILLUSTRATION_HEIGHT = 140;

// The strings go through fromUtf8 when the cards are built, so the literals must be compiled as
// UTF-8.
struct CardText {
    const char* icon; // the key text for a hotkey badge
    const char* title;
    const char* description;
    const QColor& accent;
};

// A row's index in PAGES is the page number, which also picks the drawing in
// PageIllustration::paint, so moving a row separates it from its picture. Each row needs all three
// cards, since the reference in CardText cannot be left without a value.
struct PageText {
    const char* title;
    const char* subtitle;
    bool hotkeys; // cards are HotkeyBadges rather than FeatureCards
    CardText cards[3];
};

// The hotkeys named here are the defaults, whatever the user has configured.
const PageText PAGES[NUM_PAGES] = {
    {"Welcome to Kestrova",
     "The fastest way to capture, annotate, and share your screen.",
     false,
     {{"\u2316", "Instant Capture",
       "Three hotkeys for region, fullscreen, and quick upload captures.", ACCENT},
      {"\u270e", "Powerful Annotations",
       "Arrows, shapes, text, blur, numbering \u2014 everything you need.", WARM_ORANGE},
      {"\u2191", "One-Click Share", "Upload and get a shareable link copied to your clipboard.",
       SUCCESS_GREEN}}},
    {"Three Ways to Capture",
     "Use global hotkeys to capture from any application, anytime.",
     true,
     {{"Ctrl+Alt+5", "Region Capture", "Select any area of your screen to capture", ACCENT},
      {"Ctrl+Alt+6", "Full Screen", "Capture your entire screen instantly", SUCCESS_GREEN},
      {"Ctrl+Alt+7", "Quick Upload", "Capture a region and upload in one step", WARM_ORANGE}}},
    {"Annotation Toolkit",
     "Everything you need to communicate visually. Each tool has a keyboard shortcut.",
     false,
     {{"\u2197", "Shapes & Lines",
       "Arrow (A), Line (L), Rectangle (R), Ellipse (E) \u2014 draw precise annotations.", ACCENT},
      {"\u270d", "Drawing & Text",
       "Pen (P), Highlighter (M), Text (T), Bold (Shift+T) \u2014 mark up anything.", WARM_ORANGE},
      {"\u25a3", "Effects & More",
       "Blur (B) to hide sensitive info, Crop (C), Numbering (N) for callouts.", PINK}}},
    {"Pro Tips",
     "Power features that save time and produce better results.",
     false,
     {{"Shift", "Constrain Drawing", "Hold Shift for straight lines, perfect squares, and circles.",
       ACCENT},
      {"Ctrl", "Filled Shapes", "Hold Ctrl while drawing rectangles or ellipses to fill them.",
       SUCCESS_GREEN},
      {"\u21c5", "Select & Edit",
       "Click to select, drag to move, double-click text to edit. Arrow keys nudge.",
       WARM_ORANGE}}},
    {"Upload & Share",
     "Share screenshots instantly with one click.",
     false,
     {{"\u2601", "Kestrova Cloud",
       "Built-in cloud hosting \u2014 works out of the box, no setup needed.", ACCENT},
      {"\u2699", "Custom Servers", "Add your own SFTP, FTP, S3/R2, or HTTP upload servers.",
       TEXT_SECONDARY},
      {"\u2398", "Auto-Copy URL", "Upload URL is automatically copied to your clipboard.",
       SUCCESS_GREEN}}},
    {"You're All Set!",
     "Start capturing with Ctrl+Alt+5. Kestrova runs quietly in your system tray.",
     false,
     {{"\u2699", "Customize Hotkeys",
       "Change keyboard shortcuts in Preferences to match your workflow.", ACCENT},
      {"\u2261", "Hamburger Menu",
       "Find Upload Settings, Preferences, and this tutorial in the toolbar menu.", TEXT_SECONDARY},
      {"\u26a1", "Always Ready",
       "Kestrova stays in your system tray \u2014 capture anytime with hotkeys.", WARM_ORANGE}}},
};

// The label has no parent until a layout takes it. A weight of -1 asks QFont for its default. Word
// wrap makes the height depend on the width, which is why _fit measures with heightForWidth.
QLabel* page_label(const QString& text, int point_size, bool bold, const char* style) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(QFont(QStringLiteral("Segoe UI"), point_size, bold ? QFont::Bold : -1));
    label->setStyleSheet(QString::fromLatin1(style));
    // A title wider than a narrow window goes on to a second line rather than being cut.
    label->setWordWrap(true);
    return label;
}

} // namespace

// Qt's parent links own the widgets: the layouts and setWidget adopt them, including the cards
// passed in, so the caller must not delete those.
TutorialPage::TutorialPage(int page_id, const QString& title, const QString& subtitle,
                           const QList<QWidget*>& cards, QWidget* parent)
    : QWidget(parent), _page_id(page_id) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("page_scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar off long texts wrap
    // instead of running sideways.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(dark_scroll_style(BG_DARK));
    // The window's page keys (arrows, Space) must not be taken by the scroll area; the wheel
    // still scrolls it.
    _scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(_scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("page_content"));
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    _layout = new QVBoxLayout(content);
    _layout->setContentsMargins(PAGE_MARGIN_X, PAGE_MARGIN_Y, PAGE_MARGIN_X, PAGE_MARGIN_Y);
    // With no automatic spacing the gaps added below are the only space between the items, as the
    // sum in _fit assumes.
    _layout->setSpacing(0);
    const auto add_gap = [this](int height) {
        // The layout owns the spacer; _gaps keeps the pointer so that _fit can resize it later.
        auto* gap = new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
        _layout->addSpacerItem(gap);
        _gaps << gap;
    };

    _illustration = new PageIllustration(page_id);
    _layout->addWidget(_illustration);
    add_gap(GAPS[0]);
    _title = page_label(title, 22, true, "color: #ffffff; background: transparent;");
    _title->setObjectName(QStringLiteral("page_title"));
    _layout->addWidget(_title);
    add_gap(GAPS[1]);
    _subtitle = page_label(subtitle, 12, false, "color: #aaaabc; background: transparent;");
    _subtitle->setObjectName(QStringLiteral("page_subtitle"));
    _layout->addWidget(_subtitle);
    add_gap(GAPS[2]);

    if (!cards.isEmpty()) {
        _cards = new QVBoxLayout;
        _cards->setSpacing(8);
        _cards->setContentsMargins(20, 0, 20, 0);
        for (QWidget* card : cards)
            _cards->addWidget(card);
        _layout->addLayout(_cards);
    }
    _layout->addStretch();
    _scroll->setWidget(content);
}

// The pages come back in page order and without a parent, so the caller has to give them one or
// delete them.
QList<TutorialPage*> build_tutorial_pages() {
    QList<TutorialPage*> pages;
    for (int id = 0; id < NUM_PAGES; ++id) {
        const PageText& text = PAGES[id];
        QList<QWidget*> cards;
        for (const CardText& card : text.cards) {
            const QString icon = QString::fromUtf8(card.icon);
            const QString title = QString::fromUtf8(card.title);
            const QString description = QString::fromUtf8(card.description);
            if (text.hotkeys)
                cards << new HotkeyBadge(icon, title, description, card.accent);
            else
                cards << new FeatureCard(icon, title, description, card.accent);
        }
        pages << new TutorialPage(id, QString::fromUtf8(text.title),
                                  QString::fromUtf8(text.subtitle), cards);
    }
    return pages;
}

// Width matters as well as height, since a narrower page can wrap its title on to more lines.
void TutorialPage::resizeEvent(QResizeEvent* event) {
    _fit(event->size());
    QWidget::resizeEvent(event);
}

// A page too short for its content first closes its gaps to half, then draws its picture
// smaller, down to the size at which the picture's texts stay readable, then closes the gaps to a
// quarter and narrows its top and bottom margins; what still does not fit scrolls.
void TutorialPage::_fit(QSize size) {
    // Measured as if the scroll bar were shown, so that a page that fits also fits without it.
    const int text_width =
        size.width() - 2 * PAGE_MARGIN_X - _scroll->verticalScrollBar()->sizeHint().width();
    const int texts = _title->heightForWidth(text_width) + _subtitle->heightForWidth(text_width);
    const int cards = _cards ? _cards->sizeHint().height() : 0;
    const int room = size.height() - 2 * PAGE_MARGIN_Y;
    // With texts and cards of 300 px in a page 520 high, room is 500 and the excess is 200 + 40 +
    // 300 - 500 = 40. The gaps give 20 and the picture the other 20, so it is drawn 180 high and
    // the margins stay at 10.
    int excess = PageIllustration::HEIGHT + GAPS_TOTAL + texts + cards - room;
    // Each call takes at most its limit and lowers the excess for the next, so the calls must stay
    // in this order. A negative excess gives 0, and a roomy page keeps its full sizes.
    const auto give_up = [&excess](int at_most) {
        const int given = std::clamp(excess, 0, at_most);
        excess -= given;
        return given;
    };
    int gaps_cut = give_up(GAPS_TOTAL / 2);
    const int picture_cut = give_up(PageIllustration::HEIGHT - MIN_ILLUSTRATION_HEIGHT);
    gaps_cut += give_up(GAPS_TOTAL / 4);
    // The two margins share up to 12 px. Adding 1 before halving rounds an odd amount up: 7 px cut
    // 4 from each, leaving 6. Together the steps can free 20 + 60 + 10 + 12 = 102 px.
    const int margin = PAGE_MARGIN_Y - (give_up(2 * (PAGE_MARGIN_Y - MIN_PAGE_MARGIN_Y)) + 1) / 2;

    // Rounded down, so that the gaps never take more than was left to them.
    for (int i = 0; i < _gaps.size(); ++i)
        _gaps[i]->changeSize(0, GAPS[i] * (GAPS_TOTAL - gaps_cut) / GAPS_TOTAL,
                             QSizePolicy::Minimum, QSizePolicy::Fixed);
    _illustration->set_scaled_height(PageIllustration::HEIGHT - picture_cut);
    _layout->setContentsMargins(PAGE_MARGIN_X, margin, PAGE_MARGIN_X, margin);
    // changeSize does not tell the layout, so without this it could go on using the old gaps.
    _layout->invalidate();
}
