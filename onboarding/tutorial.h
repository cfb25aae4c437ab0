#pragma once
// The first-run tutorial: a modal window of six pages that slide in from the side, with page
// dots and Skip / Back / Next. Finishing it records "tutorial_completed" in the settings.
//
//   tutorial.cpp        the window: sizing, navigation, slides, keys, finishing
//   tutorial_pages.cpp  TutorialPage and the six pages' texts
//   page_dots.cpp       PageDots
// The painted widgets on the pages live in tutorial_illustrations.h.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

class PageIllustration;
class QLabel;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

inline constexpr int NUM_PAGES = 6;
// How long one page takes to slide in.
inline constexpr int TUTORIAL_SLIDE_MS = 350;

// Arguments: background, text colour, hover background.
inline constexpr const char* _BTN_NAV =
    "QPushButton{background:%1;color:%2;border:none;border-radius:6px;padding:10px 28px;"
    "font-size:13px;font-weight:bold;font-family:'Segoe UI';}QPushButton:hover{background:%3;}";
inline constexpr const char* _BTN_SKIP =
    "QPushButton{background:transparent;color:#888;border:none;font-size:12px;"
    "font-family:'Segoe UI';padding:6px 14px;}QPushButton:hover{color:#bbb;}";

// True while the freshly loaded settings hold no true "tutorial_completed".
bool should_show_tutorial();

// Runs the tutorial modally. True when it was finished (Get Started, Skip or Escape), false when
// it was closed by the window's close button.
bool show_tutorial(QWidget* parent = nullptr);

// The window's geometry in a work area: 52 % of its width (at most 680) and 80 % of its height
// (at most 760), centred.
QRect tutorial_geometry(const QRect& available);

class PageDots : public QWidget {
    Q_OBJECT
public:
    explicit PageDots(int count, QWidget* parent = nullptr);

    void set_current(int index);
    int current() const { return _current; }
    int count() const { return _count; }
    void paint(QPainter& p, QSize size) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
    int _current = 0;
};

class TutorialPage : public QWidget {
    Q_OBJECT
public:
    TutorialPage(int page_id, const QString& title, const QString& subtitle,
                 const QList<QWidget*>& cards = {}, QWidget* parent = nullptr);

    int page_id() const { return _page_id; }
    // The frameless area the page's content scrolls in when even a tightened page is too tall.
    QScrollArea* scroll_area() const { return _scroll; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _fit(QSize size);

    int _page_id;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _layout = nullptr;
    PageIllustration* _illustration = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QList<QSpacerItem*> _gaps; // below the picture, the title and the subtitle
    QVBoxLayout* _cards = nullptr;
};

// The six pages with their texts and cards, in order.
QList<TutorialPage*> build_tutorial_pages();

class TutorialWindow : public QDialog {
    Q_OBJECT
public:
    explicit TutorialWindow(QWidget* parent = nullptr);

    int current() const { return _current; }
    bool animating() const { return _animating; }
    const QList<TutorialPage*>& pages() const { return _pages; }

    void _next();
    void _prev();
    void _finish();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _build_ui();
    void _build_pages();
    void _layout_pages();
    void _update_nav();
    void _animate_to(int new_index, int direction = 1);
    void _on_transition_done(TutorialPage* old_page);

    int _current = 0;
    bool _animating = false;
    QWidget* _container = nullptr;
    QList<TutorialPage*> _pages;
    QPushButton* _skip_btn = nullptr;
    QPushButton* _back_btn = nullptr;
    QPushButton* _next_btn = nullptr;
    PageDots* _dots = nullptr;
    QPointer<QPropertyAnimation> _anim_old;
    QPointer<QPropertyAnimation> _anim_new;
    QPointer<QParallelAnimationGroup> _anim_group;
};
