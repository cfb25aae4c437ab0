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

class QFontMetrics;
class QPaintDevice;
class QPainter;

// What the two kinds of card share: a leading text (an icon or a key combination), a title, a
// description and an accent colour, painted by the kind's own `paint`.
class TutorialCard : public QWidget {
    Q_OBJECT
public:
    virtual void paint(QPainter& p, QSize size) const = 0;
    // Whether every text but the icon (which may be clipped to its square) is shown whole at
    // `size`, measured with `device`'s fonts.
    virtual bool texts_fit(QSize size, const QPaintDevice* device) const = 0;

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
    bool texts_fit(QSize size, const QPaintDevice* device) const override;

    QString icon_text() const { return _lead; }
    QString title() const { return _title; }
};

class HotkeyBadge : public TutorialCard {
    Q_OBJECT
public:
    HotkeyBadge(const QString& keys, const QString& label, const QString& description,
                const QColor& accent = ACCENT, QWidget* parent = nullptr);

    void paint(QPainter& p, QSize size) const override;
    bool texts_fit(QSize size, const QPaintDevice* device) const override;
    // The key cap for a badge of height `h`, measured with the painter's current font.
    static QRect key_cap_rect(const QPainter& p, const QString& keys, int h);
    static QRect key_cap_rect(const QFontMetrics& metrics, const QString& keys, int h);
    // Where the description goes when the text starts at `tx`: one line, or two when the badge
    // is too narrow for one. `metrics` are those of the description's font.
    static QRect description_rect(const QFontMetrics& metrics, const QString& text, int tx,
                                  QSize size, int* flags);

    QString keys() const { return _lead; }
    QString label() const { return _title; }
};

// The host named in the sample link of the upload drawing: the built-in service's host from the
// deployment, or a neutral placeholder when the installation has none.
QString sample_link_host();
inline constexpr const char* SAMPLE_LINK_PATH = "/files/kv_a1b2c3.png";
inline constexpr const char* SAMPLE_LINK_PLACEHOLDER_HOST = "example.com";
// The smallest size the sample link's font shrinks to, that of the "Copied!" beside it.
inline constexpr qreal SAMPLE_LINK_MIN_POINT_SIZE = 7;

class PageIllustration : public QWidget {
    Q_OBJECT
public:
    static constexpr int HEIGHT = 200;

    explicit PageIllustration(int page_id, QWidget* parent = nullptr);

    int page_id() const { return _page_id; }
    QString link_host() const { return _link_host; }
    // A page short of room gives the picture less than its height; it is then drawn at its own
    // size and scaled down uniformly to fit.
    void set_scaled_height(int height);
    void paint(QPainter& p, QSize size) const;

    static void _draw_welcome(QPainter& p, int w, int h, int cx, int cy);
    static void _draw_capture(QPainter& p, int w, int h, int cx, int cy);
    static void _draw_tools(QPainter& p, int w, int h, int cx, int cy);
    static void _draw_protips(QPainter& p, int w, int h, int cx, int cy);
    static void _draw_upload(QPainter& p, int w, int h, int cx, int cy, const QString& host);
    static void _draw_ready(QPainter& p, int w, int h, int cx, int cy);
    static void _draw_mini_tool(QPainter& p, const QString& tool, int x, int y, int s,
                                const QColor& c);

    // Where the upload drawing writes its sample link: the left part of the link's 200 px box,
    // which ends 4 px before the copy sign that stands in the box's right part.
    static QRect sample_link_rect(int cx, int cy);
    // The miniature toolbar of `_draw_tools` and the spacing of its icons.
    static QRect tools_bar_rect(int w, int cx, int cy);
    static double tools_icon_spacing(int bar_width);
    // Sets the painter's font for the sample link, shrunk from its 9 pt when the link is wider
    // than `width`, and returns the text to draw: the link itself, or elided in the middle when
    // it does not fit even at the smallest size.
    static QString fit_sample_link(QPainter& p, const QString& link, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _page_id;
    QString _link_host;
};
