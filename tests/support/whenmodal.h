#pragma once
// Acting inside a toolkit dialog while its own loop runs: the test's code is called from that
// loop once the dialog is up.
#include <QApplication>
#include <QTimer>
#include <functional>

namespace vant::testing {

// Runs `inspect` on the toolkit's modal dialog of type T once it is up; `inspect` returns false to
// be asked again on a later turn of the dialog's loop (the dialog is still loading).
template <class T>
void WhenModal(std::function<bool(T&)> inspect) {
  QTimer::singleShot(0, [inspect] {
    auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!d || !inspect(*d)) WhenModal<T>(inspect);
  });
}

}  // namespace vant::testing
