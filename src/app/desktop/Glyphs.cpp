/*
 * Draws vector symbols with QPainter. DrawGlyph saves the painter, moves its origin to the box and
 * scales it so that every glyph is described in 100 x 100 grid units, then picks the glyph's
 * strokes and fills in a switch. Lines use one round-capped pen of kStroke units, so the stroke
 * thickens with the box. The helpers save and restore the painter around any change of pen or
 * brush, and DrawGlyph restores it at the end, so the caller's painter comes back unchanged. Solid
 * parts are polygons filled in the same colour with no outline.
 */
#include "app/desktop/Glyphs.h"

#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace corvane {
namespace {

// Every glyph is drawn on a 100 x 100 grid; the painter is scaled to the box.
constexpr qreal kStroke = 11;

void Line(QPainter& p, qreal x1, qreal y1, qreal x2, qreal y2) {
  p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

// Fills the polygon in the glyph colour without an outline; save and restore give back the round
// pen for the strokes that follow.
void Fill(QPainter& p, const QColor& colour, std::initializer_list<QPointF> points) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(QPolygonF(QList<QPointF>(points)));
  p.restore();
}

// Draws a shaft from the far edge to the base, then a triangle from the base to the tip. Down
// strokes 14 to 52 and fills 52 to 86; up mirrors this, stroking 86 to 48 and filling 48 to 14.
void Arrow(QPainter& p, const QColor& c, bool down) {
  const qreal tip = down ? 86 : 14, base = down ? 52 : 48;
  Line(p, 50, down ? 14 : 86, 50, base);
  Fill(p, c, {QPointF(22, base), QPointF(78, base), QPointF(50, tip)});
}

// The shackle is stroked with no brush and the body filled with no pen. Closed, the shackle's legs
// meet the body's top at x 32 and 68. Open, the shackle spans x 62 to 90 with its right leg lifted
// to y 34, and the body moves left to x 14.
void Lock(QPainter& p, const QColor& c, bool open) {
  p.save();
  p.setBrush(Qt::NoBrush);
  QPainterPath shackle;
  if (open) {
    shackle.moveTo(62, 46);
    shackle.lineTo(62, 30);
    // Starting at 180 degrees and sweeping -180 runs over the top from the rectangle's left side
    // to its right side.
    shackle.arcTo(QRectF(62, 10, 28, 36), 180, -180);
    shackle.lineTo(90, 34);
  } else {
    shackle.moveTo(32, 46);
    shackle.lineTo(32, 30);
    shackle.arcTo(QRectF(32, 12, 36, 36), 180, -180);
    shackle.lineTo(68, 46);
  }
  p.drawPath(shackle);
  p.restore();
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  const qreal left = open ? 14 : 22;
  p.drawRoundedRect(QRectF(left, 46, 56, 42), 6, 6);
  p.restore();
}

}  // namespace

void DrawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour) {
  QPainter& p = painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(box.topLeft());
  // Example: a 24 x 24 box scales by 0.24, so the 11-unit stroke is 2.64 pixels wide. A non-square
  // box scales the axes differently and stretches the glyph.
  p.scale(box.width() / 100.0, box.height() / 100.0);
  QPen pen(colour, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::Check:
      p.drawPolyline(QPolygonF({QPointF(18, 52), QPointF(40, 74), QPointF(82, 28)}));
      break;
    case Glyph::Cross:
      Line(p, 24, 24, 76, 76);
      Line(p, 76, 24, 24, 76);
      break;
    case Glyph::ArrowDown:
      Arrow(p, colour, true);
      break;
    case Glyph::ArrowUp:
      Arrow(p, colour, false);
      break;
    case Glyph::Pause:
      Line(p, 36, 22, 36, 78);
      Line(p, 64, 22, 64, 78);
      break;
    case Glyph::Bolt:
      Fill(p, colour,
           {QPointF(58, 8), QPointF(24, 56), QPointF(48, 56), QPointF(40, 92), QPointF(76, 42),
            QPointF(52, 42)});
      break;
    case Glyph::Restart: {
      // Qt arc angles are in sixteenths of a degree: the arc starts at 120 degrees and runs 290
      // degrees counter-clockwise, leaving a 70-degree gap.
      p.drawArc(QRectF(20, 20, 60, 60), 120 * 16, 290 * 16);
      const qreal a = 120 * M_PI / 180;
      // This is the arc's start point on the radius-30 circle, with y negated because screen y
      // grows downward. cos 120° = -0.5 and sin 120° ≈ 0.866 give about (35, 24), where the
      // arrowhead goes.
      const QPointF end(50 + 30 * std::cos(a), 50 - 30 * std::sin(a));
      Fill(p, colour, {end + QPointF(-4, -16), end + QPointF(16, 2), end + QPointF(-10, 14)});
      break;
    }
    case Glyph::Clock:
      p.drawEllipse(QRectF(14, 14, 72, 72));
      Line(p, 50, 50, 50, 28);
      Line(p, 50, 50, 66, 58);
      break;
    case Glyph::List:
      for (qreal y : {26.0, 50.0, 74.0}) {
        Line(p, 38, y, 82, y);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(20, y), 7, 7);
        p.restore();
      }
      break;
    case Glyph::Box:
      p.drawRect(QRectF(18, 40, 64, 44));
      Line(p, 12, 28, 88, 28);
      Line(p, 40, 54, 60, 54);
      break;
    case Glyph::OpenBox:
      p.drawPolyline(QPolygonF({QPointF(18, 50), QPointF(18, 84), QPointF(82, 84), QPointF(82, 50)}));
      Line(p, 50, 62, 50, 20);
      p.drawPolyline(QPolygonF({QPointF(34, 34), QPointF(50, 18), QPointF(66, 34)}));
      break;
    case Glyph::Hourglass:
      Line(p, 24, 14, 76, 14);
      Line(p, 24, 86, 76, 86);
      p.drawPolyline(QPolygonF({QPointF(30, 16), QPointF(30, 28), QPointF(70, 72), QPointF(70, 84)}));
      p.drawPolyline(QPolygonF({QPointF(70, 16), QPointF(70, 28), QPointF(30, 72), QPointF(30, 84)}));
      // The filled triangle sits in the lower half, below where the two slanted lines cross.
      Fill(p, colour, {QPointF(36, 80), QPointF(64, 80), QPointF(50, 66)});
      break;
    case Glyph::Stop:
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawRoundedRect(QRectF(26, 26, 48, 48), 6, 6);
      p.restore();
      break;
    case Glyph::Info:
      Line(p, 50, 44, 50, 80);
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QPointF(50, 24), 8, 8);
      p.restore();
      break;
    case Glyph::LockClosed:
      Lock(p, colour, false);
      break;
    case Glyph::LockOpen:
      Lock(p, colour, true);
      break;
    case Glyph::Card:
      p.drawPolygon(
          QPolygonF({QPointF(26, 12), QPointF(62, 12), QPointF(78, 28), QPointF(78, 88), QPointF(26, 88)}));
      for (qreal x : {38.0, 50.0, 62.0}) Line(p, x, 26, x, 38);
      break;
    case Glyph::Plug:
      Line(p, 40, 12, 40, 30);
      Line(p, 60, 12, 60, 30);
      p.drawRoundedRect(QRectF(26, 30, 48, 28), 6, 6);
      Line(p, 50, 58, 50, 88);
      break;
    case Glyph::Unplug:
      Line(p, 40, 12, 40, 26);
      Line(p, 60, 12, 60, 26);
      p.drawRoundedRect(QRectF(26, 26, 48, 24), 6, 6);
      Line(p, 50, 66, 50, 90);
      Line(p, 14, 86, 86, 14);
      break;
    case Glyph::Search:
      p.drawEllipse(QRectF(14, 14, 50, 50));
      Line(p, 58, 58, 86, 86);
      break;
    case Glyph::Plus:
      Line(p, 50, 18, 50, 82);
      Line(p, 18, 50, 82, 50);
      break;
    case Glyph::Minus:
      Line(p, 18, 50, 82, 50);
      break;
    case Glyph::Swap:
      Line(p, 16, 34, 78, 34);
      Fill(p, colour, {QPointF(70, 18), QPointF(90, 34), QPointF(70, 50)});
      Line(p, 84, 66, 22, 66);
      Fill(p, colour, {QPointF(30, 50), QPointF(10, 66), QPointF(30, 82)});
      break;
    case Glyph::Broom:
      Line(p, 76, 12, 48, 52);
      Fill(p, colour, {QPointF(36, 44), QPointF(62, 60), QPointF(44, 90), QPointF(12, 72)});
      break;
    case Glyph::Play:
      Fill(p, colour, {QPointF(30, 18), QPointF(82, 50), QPointF(30, 82)});
      break;
    case Glyph::Flame:
      Fill(p, colour,
           {QPointF(50, 10), QPointF(74, 44), QPointF(76, 66), QPointF(64, 86), QPointF(36, 86),
            QPointF(24, 66), QPointF(30, 46), QPointF(42, 58)});
      break;
    case Glyph::Snow:
      // Three diameters of length 72 at 0, 60 and 120 degrees give six spokes around the centre.
      for (int i = 0; i < 3; ++i) {
        const qreal a = i * M_PI / 3;
        Line(p, 50 - 36 * std::cos(a), 50 - 36 * std::sin(a), 50 + 36 * std::cos(a), 50 + 36 * std::sin(a));
      }
      break;
    case Glyph::Question: {
      QPainterPath hook;
      hook.moveTo(32, 34);
      // Sweeps 240 degrees clockwise from the circle's left over the top and down its right side;
      // the line then runs to (50, 60) above the dot.
      hook.arcTo(QRectF(32, 14, 36, 36), 180, -240);
      hook.lineTo(50, 60);
      p.drawPath(hook);
      p.save();
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QPointF(50, 80), 7, 7);
      p.restore();
      break;
    }
  }
  p.restore();
}

}  // namespace corvane
