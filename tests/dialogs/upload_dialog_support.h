#pragma once
// Reaching the upload server dialog's fields as a person would: by the object names of its
// fields, with typed text, clicked boxes and chosen types.

#include "dialogs/upload_config_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>
#include <QVariant>

#include <utility>
#include <vector>

namespace upload_dialog_test {

using Fields = std::vector<std::pair<const char*, QVariant>>;

// Sets each named field: a line edit is cleared and typed into, a spin box set, a check box
// clicked until it shows the value.
inline bool fill(QWidget* root, const Fields& fields) {
    for (const auto& [name, value] : fields) {
        QWidget* widget = root->findChild<QWidget*>(QLatin1String(name));
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->selectAll();
            edit->del();
            QTest::keyClicks(edit, value.toString());
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            spin->setValue(value.toInt());
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            if (check->isChecked() != value.toBool()) check->click();
        } else {
            qWarning("no field %s", name);
            return false;
        }
    }
    return true;
}

// Chooses `type` in the type box with the keyboard, the way a user's choice arrives.
inline bool choose_type(UploadConfigDialog& dialog, const QString& type) {
    const int target = dialog.type_box->findData(type);
    if (target < 0) return false;
    dialog.type_box->setFocus();
    // Home, then Down to the entry: each press is a choice of its own.
    QTest::keyClick(dialog.type_box, Qt::Key_Home);
    for (int i = 0; i < target; ++i)
        QTest::keyClick(dialog.type_box, Qt::Key_Down);
    return dialog.type_box->currentIndex() == target;
}

inline int row_of(const UploadConfigDialog& dialog, const QString& id) {
    for (int row = 0; row < dialog.server_list->count(); ++row)
        if (dialog.server_list->item(row)->data(Qt::UserRole).toString() == id) return row;
    return -1;
}

} // namespace upload_dialog_test
