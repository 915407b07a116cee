// The symbols every picture of the desktop is built from, drawn with QPainter so that they stay
// sharp at every size and read clearly in grey as well as in colour.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace corvane {

enum class Glyph {
  Check,
  Cross,
  ArrowDown,
  ArrowUp,
  Pause,
  Bolt,
  Restart,
  Clock,
  List,
  Box,
  OpenBox,
  Hourglass,
  Stop,
  Info,
  LockClosed,
  LockOpen,
  Card,
  Plug,
  Unplug,
  Search,
  Plus,
  Minus,
  Swap,
  Broom,
  Play,
  Flame,
  Snow,
  Question,
};

// Draws `glyph` in `colour`, fitted into `box` (a square works best).
void DrawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour);

}  // namespace corvane
