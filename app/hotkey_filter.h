#pragma once
// The native event filter that receives global hotkey presses and hands their id to a callback.

#include <QAbstractNativeEventFilter>

#include <functional>

class HotkeyFilter : public QAbstractNativeEventFilter {
public:
    explicit HotkeyFilter(std::function<void(int)> callback) : _callback(std::move(callback)) {}
    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

private:
    std::function<void(int)> _callback;
};
