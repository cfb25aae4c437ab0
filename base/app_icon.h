#pragma once
// The one application icon and the application-wide tooltip style.

#include <QIcon>
#include <QString>

// The icon file "kestrova.ico" from the installation's resources or the program's folder, or the
// painted blue "K" when no such file loads. Made once, then shared.
QIcon get_app_icon();

// The same lookup without the cache.
QIcon load_app_icon();

// The painted fallback on its own, for the places that must not depend on the file.
QIcon paint_fallback_icon();

// The folders searched for "kestrova.ico", in order.
QStringList icon_search_dirs();

extern const QString TOOLTIP_STYLE;
