// Hands work to the GUI thread. Operations run on worker threads and must never touch a widget, so
// everything they show goes through one of these: queued when the worker need not wait, blocking
// when it needs an answer (a question). Called on the GUI thread itself, a blocking call runs the
// function at once, since waiting for its own thread would never end.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>
#include <utility>

namespace corvane {

inline void PostToGui(QObject* target, std::function<void()> function) {
  QMetaObject::invokeMethod(target, std::move(function), Qt::QueuedConnection);
}

inline void RunOnGui(QObject* target, const std::function<void()>& function) {
  if (QThread::currentThread() == target->thread())
    function();
  else
    QMetaObject::invokeMethod(target, function, Qt::BlockingQueuedConnection);
}

// The value `function` returns on the GUI thread.
template <typename Function>
auto AskOnGui(QObject* target, Function function) -> decltype(function()) {
  decltype(function()) result{};
  RunOnGui(target, [&] { result = function(); });
  return result;
}

}  // namespace corvane
