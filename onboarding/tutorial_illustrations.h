#pragma once
// The widgets painted on the tutorial's pages: the picture at the top of each page, the feature
// cards and the hotkey badges. Everything is drawn with QPainter; no image files.
//
//   tutorial_cards.cpp          FeatureCard, HotkeyBadge
//   tutorial_illustrations.cpp  PageIllustration and its six drawings
//   tutorial_mini_tools.cpp     the tool icons of the toolbar drawing
//
// Each drawing takes a painter and a size and reads no widget state, so it can be rendered into
// an image at any device pixel ratio.

#include "onboarding/tutorial_palette.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

// What the two kinds of card share: a leading text (an icon or a key combination), a title, a
// description and an accent colour, painted by the kind's own `paint`.
class TutorialCard : public QWidget {
    Q_OBJECT
public:
    virtual void paint(QPainter& p, QSize size) const = 0;

    QString description() const { return _description; }
    QColor accent() const { return _accent; }

protected:
    TutorialCard(const QString& lead, const QString& title, const QString& description,
                 const QColor& accent, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;

    QString _lead;
    QString _title;
    QString _description;
    QColor _accent;
};

class FeatureCard : public TutorialCard {
    Q_OBJECT
public:
    FeatureCard(const QString& icon_text, const QString& title, const QString& description,
                const QColor& accent = ACCENT, QWidget* parent = nullptr);

    void paint(QPainter& p, QSize size) const override;

    QString icon_text() const { return _lead; }
    QString title() const { return _title; }
};

class HotkeyBadge : public TutorialCard {
    Q_OBJECT
public:
    HotkeyBadge(const QString& keys, const QString& label, const QString& description,
                const QColor& accent = ACCENT, QWidget* parent = nullptr);

    void paint(QPainter& p, QSize size) const override;
    // The key cap for a badge of height `h`, measured with the painter's current font.
    static QRect key_cap_rect(const QPainter& p, const QString& keys, int h);

    QString keys() const { return _lead; }
    QString label() const { return _title; }
};

// The host named in the sample link of the upload drawing: the built-in service's host from the
// deployment, or a neutral placeholder when the installation has none.
QString sample_link_host();
inline constexpr const char* SAMPLE_LINK_PATH = "/files/kv_a1b2c3.png";
inline constexpr const char* SAMPLE_LINK_PLACEHOLDER_HOST = "example.com";

class PageIllustration : public QWidget {
    Q_OBJECT
public:
    static constexpr int HEIGHT = 200;

    explicit PageIllustration(int page_id, QWidget* parent = nullptr);

    int page_id() const { return _page_id; }
    QString link_host() const { return _link_host; }
    void paint(QPainter& p, QSize size) const;

    static void _draw_welcome(QPainter& p, int w, int h, int cx, int cy);
    static void _draw_capture(QPainter& p, int w, int h, int cx, int cy);
    static void _draw_tools(QPainter& p, int w, int h, int cx, int cy);
    static void _draw_protips(QPainter& p, int w, int h, int cx, int cy);
    static void _draw_upload(QPainter& p, int w, int h, int cx, int cy, const QString& host);
    static void _draw_ready(QPainter& p, int w, int h, int cx, int cy);
    static void _draw_mini_tool(QPainter& p, const QString& tool, int x, int y, int s,
                                const QColor& c);

    // The miniature toolbar of `_draw_tools` and the spacing of its icons.
    static QRect tools_bar_rect(int w, int cx, int cy);
    static double tools_icon_spacing(int bar_width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _page_id;
    QString _link_host;
};
