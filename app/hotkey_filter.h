#pragma once
// The native event filter that receives global hotkey presses and hands their id to a callback.

#include "app/hotkeys.h"

#include <QAbstractNativeEventFilter>

#include <functional>

class HotkeyFilter : public QAbstractNativeEventFilter {
public:
    // `hotkeys` recognises the presses; it must outlive the filter.
    HotkeyFilter(std::function<void(int)> callback, const GlobalHotkeys& hotkeys)
        : _callback(std::move(callback)), _hotkeys(hotkeys) {}
    // Consumes (returns true for) every hotkey press, whatever its id.
    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

private:
    std::function<void(int)> _callback;
    const GlobalHotkeys& _hotkeys;
};
