#pragma once
// The side pane's picture of a job's tray: the picture the job queue
// program made of the job (its tray, or during a build the tray as far as
// it is printed), drawn to fit. With the printer's own server it is a
// button: the hand cursor, a tip, and a click that asks the server to show
// the job large in its own window.
// Thread rule: main thread.
#include <QAbstractButton>
#include <QImage>
#include <QString>

class CPreviewWnd : public QAbstractButton {
    Q_OBJECT
public:
    // The largest picture taken, per side and in bytes of its file.
    static constexpr int kMaxSide = 8192;
    static constexpr qint64 kMaxFileBytes = 64ll << 20;

    explicit CPreviewWnd(QWidget* parent = nullptr);

    // The picture of the file `path` names; a path that names no readable
    // picture (none, a packed job, a damaged file) drops the picture shown.
    // True when a picture shows.
    bool LoadPicture(const QString& path);
    bool HasPicture() const { return !m_Picture.isNull(); }
    const QImage& Picture() const { return m_Picture; }
    const QString& PicturePath() const { return m_sPath; }
    // Pictures loaded so far (a renewed one of the same file counts).
    int PicturesLoaded() const { return m_nLoaded; }

    // With the printer's own server: the hand cursor and the tip.
    void SetGlobal(bool global);
    bool IsGlobal() const { return m_bGlobal; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_Picture;
    QString m_sPath;
    int m_nLoaded = 0;
    bool m_bGlobal = false;
};
