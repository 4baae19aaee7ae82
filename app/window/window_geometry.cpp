#include "app/window/window_geometry.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvaron {

namespace {

const QString ContentName = QStringLiteral("FormContent");
const QString ScrollAreaName = QStringLiteral("FormScrollArea");

int Device(int logical, qreal ratio) { return qRound(logical * ratio); }

// A frame's side in device pixels, at least what it has.
int FrameSide(int logical, qreal ratio) { return static_cast<int>(std::ceil(logical * ratio - 1e-9)); }

struct TAxis {
    int Place;
    int Size;
    bool Fits;
};

// One axis of FitOnScreen: the area spans device pixels low to high
// (exclusive); the frame adds `lead` before the client and `trail` after it.
TAxis FitAxis(int low, int high, qreal ratio, int designed, int client, int lead, int trail) {
    const int frame = FrameSide(lead, ratio) + FrameSide(trail, ratio);
    int size = client;
    const bool fits = Device(size, ratio) + frame <= high - low;
    while (!fits && size > 1 && Device(size, ratio) + frame > high - low) --size;
    const int span = Device(size, ratio) + frame;
    // The first place whose device pixels start inside the area, and the
    // last whose end does.
    int first = static_cast<int>(std::floor(low / ratio));
    while (Device(first, ratio) < low) ++first;
    while (Device(first - 1, ratio) >= low) --first;
    int last = static_cast<int>(std::ceil((high - span) / ratio));
    while (last > first && Device(last, ratio) + span > high) --last;
    int place = designed;
    if (Device(place, ratio) < low) {
        place = first;
    } else if (Device(place, ratio) + span > high) {
        place = std::max(last, first);
    }
    return {place, size, fits};
}

// The frame the window manager has put around a shown window, in logical
// pixels; none before.
QMargins FrameOf(const QWidget& form) {
    if (!form.isVisible()) return {};
    const QRect frame = form.frameGeometry();
    const QRect client = form.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

// Moves the form's controls into a widget of the design's size inside a
// scroll area that fills the form; the focus chain stays as it was.
void WrapInScrollArea(QWidget& form, const QSize& client) {
    std::vector<QWidget*> focusOrder;
    for (QWidget* w = form.nextInFocusChain(); w != nullptr && w != &form; w = w->nextInFocusChain()) {
        if (w->parentWidget() == &form) focusOrder.push_back(w);
    }
    auto* content = new QWidget;
    content->setObjectName(ContentName);
    for (QWidget* child : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const bool shown = !child->isHidden();
        const QRect place = child->geometry();
        child->setParent(content);
        child->setGeometry(place);
        if (shown) child->show();
    }
    content->setFixedSize(client);
    auto* scroll = new QScrollArea(&form);
    scroll->setObjectName(ScrollAreaName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    for (std::size_t i = 1; i < focusOrder.size(); ++i) QWidget::setTabOrder(focusOrder[i - 1], focusOrder[i]);
}

void PlaceNow(QWidget& form, const QPoint& designed, const QSize& client) {
    QScreen* screen = form.isVisible() ? form.screen() : QGuiApplication::screenAt(designed);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        form.move(designed);
        return;
    }
    // Qt maps a window's place to device pixels about the screen's corner.
    const qreal ratio = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    const QRect available = DeviceAvailable(screen->availableGeometry(), origin, ratio);
    TScreenFit fit = FitOnScreen(available, ratio, designed - origin, client, FrameOf(form));
    fit.Place += origin;
    if (!fit.Fits && ContentScrollArea(form) == nullptr) WrapInScrollArea(form, client);
    // In the scroll area, the window may be made as small as a few lines.
    if (ContentScrollArea(form) != nullptr) form.setMinimumSize(fit.Client.boundedTo(QSize(160, 120)));
    form.resize(fit.Client);
    form.move(fit.Place);
}

// Puts a shown window back on the screen when the window manager's frame,
// known only once it has framed the window, would take it off. Only during
// the first seconds after showing: later moves are the user's.
class TScreenKeeper : public QObject {
public:
    TScreenKeeper(QWidget& form, const QPoint& designed, const QSize& client)
        : QObject(&form), FForm(&form), FDesigned(designed), FClient(client) {
        form.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != FForm) return false;
        switch (event->type()) {
            case QEvent::Show:
                FShown.start();
                QTimer::singleShot(250, this, [this] { Recheck(); });
                break;
            case QEvent::Move:
            case QEvent::Resize:
                if (FShown.isValid() && FShown.elapsed() < 3000) QTimer::singleShot(0, this, [this] { Recheck(); });
                break;
            default:
                break;
        }
        return false;
    }

private:
    void Recheck() {
        if (FForm == nullptr || !FForm->isVisible()) return;
        const QMargins frame = FrameOf(*FForm);
        if (frame == FLastFrame) return;
        FLastFrame = frame;
        PlaceNow(*FForm, FDesigned, FClient);
    }

    QPointer<QWidget> FForm;
    QPoint FDesigned;
    QSize FClient;
    QElapsedTimer FShown;
    QMargins FLastFrame;
};

// Keeps each mirrored control's right edge where it was put.
class TRightEdgeAnchor : public QObject {
public:
    using QObject::QObject;

    void Anchor(QWidget* widget) {
        FRight.insert(widget, widget->x() + widget->width());
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* widget = static_cast<QWidget*>(watched);
            const auto right = FRight.constFind(widget);
            if (right != FRight.constEnd() && widget->x() + widget->width() != *right) {
                widget->move(*right - widget->width(), widget->y());
            }
        }
        return false;
    }

private:
    QHash<QWidget*, int> FRight;
};

}  // namespace

qreal DesignScaleFor(const QWidget& form) {
    const QFontMetricsF metrics(form.font());
    qreal scale = metrics.height() / DesignTextHeight;
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->width() <= 1) continue;
        scale = std::max(scale, static_cast<qreal>(label->sizeHint().width()) / label->width());
    }
    return scale;
}

QSize ScaleDesign(QWidget& form, qreal scale, const QSize& designClient) {
    const auto scaled = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    for (QWidget* child : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect design = child->geometry();
        const QPoint place(scaled(design.x()), scaled(design.y()));
        QSize size(scaled(design.width()), scaled(design.height()));
        if (child->minimumSize() == child->maximumSize()) {
            // A control of a fixed size (the picture) keeps it fixed, scaled.
            child->setFixedSize(size);
            child->move(place);
            continue;
        }
        if (qobject_cast<QLabel*>(child) == nullptr) size = size.expandedTo(child->sizeHint());
        child->setGeometry(QRect(place, size));
    }
    return {scaled(designClient.width()), scaled(designClient.height())};
}

QRect DeviceRect(const QRect& logical, qreal ratio) {
    return {Device(logical.x(), ratio), Device(logical.y(), ratio), Device(logical.width(), ratio),
            Device(logical.height(), ratio)};
}

QRect DeviceAvailable(const QRect& available, const QPoint& origin, qreal ratio) {
    // An offset from the screen's corner of d logical pixels came from
    // (d - 0.5) * ratio to (d + 0.5) * ratio device pixels; none is none.
    const auto latest = [ratio](int offset) {
        return offset == 0 ? 0 : static_cast<int>(std::floor((offset + 0.5) * ratio - 1e-9));
    };
    const auto earliest = [ratio](int offset) {
        return offset == 0 ? 0 : static_cast<int>(std::ceil((offset - 0.5) * ratio - 1e-9));
    };
    // A length that comes out whole is taken as it is.
    const auto length = [ratio](int logical) {
        const double exact = logical * ratio;
        if (std::abs(exact - std::round(exact)) < 1e-9) return static_cast<int>(std::lround(exact));
        return static_cast<int>(std::ceil((logical - 0.5) * ratio - 1e-9));
    };
    const int dx = available.x() - origin.x();
    const int dy = available.y() - origin.y();
    const int left = latest(dx);
    const int top = latest(dy);
    const int right = earliest(dx) + length(available.width());
    const int bottom = earliest(dy) + length(available.height());
    return {QPoint(left, top), QSize(std::max(right - left, 0), std::max(bottom - top, 0))};
}

TScreenFit FitOnScreen(const QRect& availableDevice, qreal ratio, const QPoint& designed, const QSize& client,
                       const QMargins& frame) {
    const QRect& a = availableDevice;
    const TAxis x = FitAxis(a.left(), a.left() + a.width(), ratio, designed.x(), client.width(), frame.left(),
                            frame.right());
    const TAxis y = FitAxis(a.top(), a.top() + a.height(), ratio, designed.y(), client.height(), frame.top(),
                            frame.bottom());
    return {QPoint(x.Place, y.Place), QSize(x.Size, y.Size), x.Fits && y.Fits};
}

void KeepOnScreen(QWidget& form, const QPoint& designed, const QSize& client) {
    PlaceNow(form, designed, client);
    new TScreenKeeper(form, designed, client);
}

QScrollArea* ContentScrollArea(const QWidget& form) {
    return form.findChild<QScrollArea*>(ScrollAreaName, Qt::FindDirectChildrenOnly);
}

void MirrorForRightToLeft(QWidget& content, int width) {
    auto* anchor = new TRightEdgeAnchor(&content);
    for (QWidget* child : content.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->move(width - child->x() - child->width(), child->y());
        anchor->Anchor(child);
    }
}

}  // namespace kelvaron
