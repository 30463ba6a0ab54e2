#include "platform/backends/qt/QtPictures.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

namespace backend {
namespace {

const char* const kTitle = "Draw my pictures with Vellium";
const char* const kProgressTitle = "Vellium: tracing your pictures";

class QtProgress : public PictureProgress {
  public:
    explicit QtProgress(int total) {
        dialog_.setWindowTitle(kProgressTitle);
        dialog_.setMinimumWidth(420);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setMinimumDuration(0);
        // One picture gives no steps: the bar moves without telling how far.
        dialog_.setRange(0, total > 1 ? total : 0);
        dialog_.setValue(0);
        dialog_.setLabelText("Starting to trace...");
        dialog_.show();
        QApplication::processEvents();
    }

    bool Update(int done, int total, const std::string& now) override {
        if (total > 1 && dialog_.value() != done) dialog_.setValue(done);
        QString label = now.empty() ? QString("Finishing...")
                                    : QString("Tracing %1").arg(QString::fromStdString(now));
        if (total > 1) label += QString("\n%1 of %2 pictures done").arg(done).arg(total);
        if (dialog_.wasCanceled()) label = "Stopping...";
        if (label != dialog_.labelText()) dialog_.setLabelText(label);
        QApplication::processEvents();
        return !dialog_.wasCanceled();
    }

    // A box with the list of what became of each picture, which scrolls when it is long.
    void Finish(const std::vector<std::string>& lines, bool allWorked) override {
        dialog_.hide();
        QStringList list;
        for (const std::string& line : lines)
            list << QString::fromStdString(line);
        QDialog box;
        box.setWindowTitle(kTitle);
        auto* icon = new QLabel;
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        icon->setPixmap(box.style()
                            ->standardIcon(allWorked ? QStyle::SP_MessageBoxInformation
                                                     : QStyle::SP_MessageBoxWarning)
                            .pixmap(side, side));
        auto* heading = new QLabel(allWorked ? "Every picture became a drawing."
                                             : "Not every picture became a drawing.");
        auto* text = new QPlainTextEdit(list.join('\n'));
        text->setReadOnly(true);
        text->setFocusPolicy(Qt::NoFocus);
        text->setMinimumSize(600, 150);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
        auto* top = new QHBoxLayout;
        top->addWidget(icon);
        top->addWidget(heading, 1);
        auto* layout = new QVBoxLayout(&box);
        layout->addLayout(top);
        layout->addWidget(text);
        layout->addWidget(buttons);
        buttons->button(QDialogButtonBox::Ok)->setDefault(true);
        buttons->button(QDialogButtonBox::Ok)->setFocus();
        box.exec();
    }

  private:
    QProgressDialog dialog_;
};

} // namespace

std::vector<std::string> QtPictures::ChoosePictures() {
    QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
    const QStringList chosen = QFileDialog::getOpenFileNames(
        nullptr, kTitle, start, "PNG and JPEG pictures (*.png *.jpg *.jpeg);;All files (*)");
    std::vector<std::string> files;
    for (const QString& file : chosen)
        files.push_back(QFile::encodeName(file).toStdString());
    return files;
}

std::unique_ptr<PictureProgress> QtPictures::ShowProgress(int total) {
    return std::make_unique<QtProgress>(total);
}

} // namespace backend
