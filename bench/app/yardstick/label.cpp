// The yardstick of running_cost.sh: the least Qt Widgets program with a
// window that changes every second. One label shows the local time and a
// one-second timer sets it again, as kelvaron's window ticks once a second.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowTitle(QStringLiteral("Yardstick"));
    const auto showTime = [&label] { label.setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); };
    showTime();
    QTimer timer;
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, showTime);
    timer.start();
    label.show();
    return QApplication::exec();
}
