#pragma once
// The station name dialog: the name this computer is known by on the network,
// in a read-only box, and a button that copies it to the clipboard.
#include <QAbstractButton>
#include <QDialog>
#include <QPixmap>

#include <optional>

class QLineEdit;
class QPushButton;

namespace stationname {

// The computer's host name as the system gives it; nothing when it cannot be
// read or is empty.
std::optional<QString> HostName();

// The text shown when the name cannot be read.
inline constexpr const char* kNoNameText = "Fail to detect the computer name";

// A button that shows a picture, its white left out, and takes the picture's
// size.
class TransparentBitmapButton : public QAbstractButton {
public:
    explicit TransparentBitmapButton(QWidget* parent = nullptr) : QAbstractButton(parent) {}
    // Refuses a null picture (false); else shows it and resizes to it.
    bool SetBitmap(const QPixmap& bitmap);
    const QPixmap& Bitmap() const { return m_Bitmap; }
    QSize sizeHint() const override { return m_Bitmap.size(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap m_Bitmap;
};

class StationNameDlg : public QDialog {
public:
    // `name`: the computer's name; nothing leaves the box empty.
    explicit StationNameDlg(const std::optional<QString>& name, QWidget* parent = nullptr);

    QLineEdit* NameBox() const { return m_pName; }
    QPushButton* CopyButton() const { return m_pCopy; }
    QPushButton* OkButton() const { return m_pOk; }
    TransparentBitmapButton* Picture(int index) const { return m_pPictures[index]; }

    // Copy to clipboard: the whole name goes to the clipboard, and nothing
    // stays selected in the box.
    void OnCopy();

private:
    QLineEdit* m_pName = nullptr;
    QPushButton* m_pCopy = nullptr;
    QPushButton* m_pOk = nullptr;
    TransparentBitmapButton* m_pPictures[2] = {nullptr, nullptr};
};

// The program's window: without a name the failure is told first, in a box,
// and the dialog still opens, its box empty; `copy` presses "Copy to
// clipboard" at start. Returns when the dialog is closed. Main thread, with
// the application made.
void RunStationNameDialog(const std::optional<QString>& name, bool copy);

} // namespace stationname
