/*
 * Builds the tutorial window and moves it from page to page. The pages sit in _container without a
 * layout, so _layout_pages and _animate_to set their geometry by hand. Buttons and keys lead to
 * _next, _prev or _finish. The first two go through _animate_to, which holds _animating for the
 * length of a slide and advances _current; _on_transition_done releases it. _finish stores the
 * completion flag before it accepts the dialog.
 */
#include "onboarding/tutorial.h"

#include "base/app_icon.h"
#include "base/log.h"
#include "base/worker.h"
#include "settings/settings.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

bool should_show_tutorial() {
    return !json_bool(load_settings(), "tutorial_completed", false);
}

bool show_tutorial(QWidget* parent) {
    TutorialWindow window(parent);
    return window.exec() == QDialog::Accepted;
}

// A work area of 800 x 600 at the origin gives 416 x 480 at (192, 60); one of 1920 x 1040 hits
// both limits and gives 680 x 760 at (620, 140). Adding left() and top() keeps the window centred
// when the area does not start at 0, as with a taskbar on the left.
QRect tutorial_geometry(const QRect& available) {
    const int w = std::min(static_cast<int>(available.width() * 0.52), 680);
    const int h = std::min(static_cast<int>(available.height() * 0.8), 760);
    return {available.left() + (available.width() - w) / 2,
            available.top() + (available.height() - h) / 2, w, h};
}

namespace {

QPushButton* nav_button(const QString& text, const QString& style, QSize size, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(style);
    button->setCursor(Qt::PointingHandCursor);
    // An invalid size, which is what {} yields for Skip, leaves the button at its natural size.
    if (size.isValid()) button->setFixedSize(size);
    // The page keys always act on the pages: a focused button would take Space, Return and the
    // arrows for itself.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

QString nav_style(const char* background, const char* text, const char* hover) {
    return QString::fromLatin1(_BTN_NAV).arg(background, text, hover);
}

} // namespace

TutorialWindow::TutorialWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Welcome to Kestrova"));
    // Modal to the window that opened it only: an application-wide block would also swallow the
    // input of a capture overlay that a hotkey opens meanwhile, leaving the user no way out of it.
    setWindowModality(Qt::WindowModal);
    setWindowIcon(get_app_icon());

    const QScreen* screen = QGuiApplication::primaryScreen();
    // The fallback serves when Qt reports no primary screen.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QRect geometry = tutorial_geometry(available);
    setFixedSize(geometry.size());
    move(geometry.topLeft());

    setStyleSheet(QStringLiteral("QDialog{background: rgb(18, 18, 24);}"));
    _build_ui();
}

void TutorialWindow::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 12, 16, 0);
    top->addStretch();
    _skip_btn = nav_button(QStringLiteral("Skip"), QString::fromLatin1(_BTN_SKIP), {}, this);
    _skip_btn->setObjectName(QStringLiteral("skip_button"));
    // Skipping counts as finishing, so it records the completion too.
    connect(_skip_btn, &QPushButton::clicked, this, &TutorialWindow::_finish);
    top->addWidget(_skip_btn);
    layout->addLayout(top);

    _container = new QWidget(this);
    _container->setObjectName(QStringLiteral("page_container"));
    _container->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(_container, 1);
    // Needs _container, which becomes the pages' parent.
    _build_pages();

    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(24, 0, 24, 20);
    bottom->setSpacing(12);
    _dots = new PageDots(NUM_PAGES, this);
    _dots->setObjectName(QStringLiteral("page_dots"));
    bottom->addWidget(_dots);

    auto* nav = new QHBoxLayout;
    _back_btn = nav_button(QStringLiteral("Back"), nav_style("#333340", "#aaa", "#404050"),
                           {100, 40}, this);
    _back_btn->setObjectName(QStringLiteral("back_button"));
    connect(_back_btn, &QPushButton::clicked, this, &TutorialWindow::_prev);
    // The first page has nothing before it; _update_nav shows the button from the second page on.
    _back_btn->hide();
    nav->addWidget(_back_btn);
    nav->addStretch();
    _next_btn = nav_button(QStringLiteral("Next"), nav_style("#0078d4", "#fff", "#2896f0"),
                           {140, 40}, this);
    _next_btn->setObjectName(QStringLiteral("next_button"));
    // Stays connected to _next on the last page too, where _next finishes instead of sliding; just
    // the label changes.
    connect(_next_btn, &QPushButton::clicked, this, &TutorialWindow::_next);
    nav->addWidget(_next_btn);
    bottom->addLayout(nav);
    layout->addLayout(bottom);
}

// The container becomes the pages' parent and so deletes them. Visibility is set after setParent,
// which hides a widget. The page with id 0 must be first in the list, because _current starts as
// index 0.
void TutorialWindow::_build_pages() {
    _pages = build_tutorial_pages();
    for (TutorialPage* page : _pages) {
        page->setParent(_container);
        page->setVisible(page->page_id() == 0);
    }
}

void TutorialWindow::_layout_pages() {
    // A resize can arrive before _build_ui has made the container and the pages.
    if (!_container || _pages.isEmpty()) return;
    const int cw = _container->width(), ch = _container->height();
    // Pages other than the current one are parked just past the right edge, even those already
    // seen; _animate_to moves a page to the side it enters from.
    for (int i = 0; i < _pages.size(); ++i)
        _pages[i]->setGeometry(i == _current ? 0 : cw, 0, cw, ch);
}

void TutorialWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    _layout_pages();
}

void TutorialWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The layouts give the container its final size only after the window is shown.
    QTimer::singleShot(0, this, &TutorialWindow::_layout_pages);
}

void TutorialWindow::_update_nav() {
    _dots->set_current(_current);
    _back_btn->setVisible(_current > 0);
    // NUM_PAGES must equal the length of _pages: with fewer pages _animate_to would index past the
    // end, with more the extra ones could not be reached.
    const bool last = _current == NUM_PAGES - 1;
    _next_btn->setText(last ? QStringLiteral("Get Started") : QStringLiteral("Next"));
    _next_btn->setFixedSize(last ? 160 : 140, 40);
    _skip_btn->setVisible(!last);
}

// Input during a slide is dropped, not queued. A quick second press on the last but one page
// therefore cannot finish the tutorial before its last page has arrived.
void TutorialWindow::_next() {
    if (_animating) return;
    if (_current >= NUM_PAGES - 1) {
        _finish();
        return;
    }
    _animate_to(_current + 1, +1);
}

void TutorialWindow::_prev() {
    if (_animating || _current <= 0) return;
    _animate_to(_current - 1, -1);
}

// Slides the two pages side by side. With a 680 px container, direction +1 moves the new page from
// 680 to 0 and the old one from 0 to -680; -1 mirrors both.
void TutorialWindow::_animate_to(int new_index, int direction) {
    if (new_index == _current || _animating) return;
    _animating = true;
    const int cw = _container->width(), ch = _container->height();
    TutorialPage* old_page = _pages[_current];
    TutorialPage* new_page = _pages[new_index];

    // Set before show(), so the page does not appear first where it was parked or where an earlier
    // slide left it.
    new_page->setGeometry(direction * cw, 0, cw, ch);
    new_page->show();
    new_page->raise();

    // The previous transition's animations are kept until this one replaces them.
    delete _anim_group;
    _anim_group = new QParallelAnimationGroup(this);
    // The animations are children of the group, so deleting the group deletes them and clears
    // their QPointers as well.
    const auto slide = [&](TutorialPage* page, QRect from, QRect to) {
        auto* animation = new QPropertyAnimation(page, "geometry", _anim_group);
        animation->setDuration(TUTORIAL_SLIDE_MS);
        animation->setEasingCurve(QEasingCurve::InOutCubic);
        animation->setStartValue(from);
        animation->setEndValue(to);
        _anim_group->addAnimation(animation);
        return animation;
    };
    _anim_old = slide(old_page, {0, 0, cw, ch}, {-direction * cw, 0, cw, ch});
    _anim_new = slide(new_page, {direction * cw, 0, cw, ch}, {0, 0, cw, ch});
    // old_page is captured by value because _current already names the new page when the slide
    // ends.
    connect(_anim_group, &QParallelAnimationGroup::finished, this,
            [this, old_page] { _on_transition_done(old_page); });
    _anim_group->start();

    // Changes as the slide starts, so the dots and buttons show the target page while it is still
    // moving.
    _current = new_index;
    _update_nav();
}

// The hidden page stays beside the container until it is needed again. Until the flag is cleared,
// _next and _prev do nothing.
void TutorialWindow::_on_transition_done(TutorialPage* old_page) {
    old_page->hide();
    _animating = false;
}

void TutorialWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        _next();
        break;
    case Qt::Key_Left:
        _prev();
        break;
    // QDialog would reject on Escape and leave the flag unset; here it counts as finishing. It
    // also works during a slide, since _finish does not look at _animating.
    case Qt::Key_Escape:
        _finish();
        break;
    default:
        QDialog::keyPressEvent(event);
        break;
    }
}

void TutorialWindow::_finish() {
    // A fresh record: another window may have changed other settings while this one was open.
    try {
        // Runs before accept(), so an accepted result means that modify_settings returned without
        // throwing.
        modify_settings([](SettingsRecord& settings) { settings["tutorial_completed"] = true; });
    } catch (...) {
        // The window stays open, so finishing can be tried again.
        report_unhandled_exception(describe_current_exception());
        return;
    }
    accept();
}
