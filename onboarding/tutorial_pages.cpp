#include "onboarding/tutorial.h"

#include "onboarding/tutorial_illustrations.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

struct CardText {
    const char* icon; // the key text for a hotkey badge
    const char* title;
    const char* description;
    const QColor& accent;
};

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

QLabel* page_label(const QString& text, int point_size, bool bold, const char* style) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(QFont(QStringLiteral("Segoe UI"), point_size, bold ? QFont::Bold : -1));
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

} // namespace

TutorialPage::TutorialPage(int page_id, const QString& title, const QString& subtitle,
                           const QList<QWidget*>& cards, QWidget* parent)
    : QWidget(parent), _page_id(page_id) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 10, 40, 10);
    layout->setSpacing(0);

    layout->addWidget(new PageIllustration(page_id));
    layout->addSpacing(16);
    QLabel* title_label = page_label(title, 22, true, "color: #ffffff; background: transparent;");
    title_label->setObjectName(QStringLiteral("page_title"));
    layout->addWidget(title_label);
    layout->addSpacing(6);
    QLabel* subtitle_label =
        page_label(subtitle, 12, false, "color: #aaaabc; background: transparent;");
    subtitle_label->setObjectName(QStringLiteral("page_subtitle"));
    subtitle_label->setWordWrap(true);
    layout->addWidget(subtitle_label);
    layout->addSpacing(18);

    if (!cards.isEmpty()) {
        auto* card_layout = new QVBoxLayout;
        card_layout->setSpacing(8);
        card_layout->setContentsMargins(20, 0, 20, 0);
        for (QWidget* card : cards)
            card_layout->addWidget(card);
        layout->addLayout(card_layout);
    }
    layout->addStretch();
}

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
