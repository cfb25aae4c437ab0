#pragma once
// The colours shared by the tutorial window and the widgets painted on its pages. All opaque.

#include <QColor>

inline const QColor ACCENT{0, 120, 212};
inline const QColor ACCENT_LIGHT{40, 150, 240};
inline const QColor BG_DARK{18, 18, 24};
inline const QColor BG_CARD{28, 28, 38};
inline const QColor CARD_BORDER{44, 44, 58};
inline const QColor TEXT_WHITE{255, 255, 255};
inline const QColor TEXT_SECONDARY{170, 170, 190};
inline const QColor TEXT_MUTED{110, 110, 130};
inline const QColor DOT_OFF{55, 55, 68};
inline const QColor SUCCESS_GREEN{76, 217, 100};
inline const QColor WARM_ORANGE{255, 149, 0};
inline const QColor PINK{255, 55, 95};
