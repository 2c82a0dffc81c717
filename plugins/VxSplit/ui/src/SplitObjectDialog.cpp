/*
 * Builds the dialog that picks part sizes and a destination folder for a model, and runs the split
 * once it has been accepted. The widgets and m_Choice hold the same values: ReadData parses the
 * widgets into it, the choice applies its rules, and WriteData shows the outcome. OK reads the
 * fields again, checks them and settles the folder before the dialog closes; the split itself
 * starts only after that, from DoModal. Folder questions go through one prompts interface, so
 * message boxes can be replaced by scripted answers.
 */
#include "VxSplitUi/VxSplitUi.h"

#include "qwgenapp/QxMenuCommand.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

int VxMessageBoxPrompts::Ask(int id, bool yesNoCancel) {
    const QString text = QString::fromUtf8(m_Strings(id));
    if (yesNoCancel) {
        const auto answer = QMessageBox::warning(
            m_pParent, QApplication::applicationName(), text,
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        // Anything but Yes or No counts as Cancel, which includes closing the box with Escape.
        return answer == QMessageBox::Yes ? kYes : answer == QMessageBox::No ? kNo : kCancel;
    }
    const auto answer = QMessageBox::warning(m_pParent, QApplication::applicationName(), text,
                                             QMessageBox::Ok | QMessageBox::Cancel);
    return answer == QMessageBox::Ok ? kOk : kCancel;
}

void VxMessageBoxPrompts::Tell(int id) {
    QMessageBox::warning(m_pParent, QApplication::applicationName(),
                         QString::fromUtf8(m_Strings(id)));
}

bool VxMessageBoxPrompts::Browse(std::string& folder) {
    const QString chosen = QFileDialog::getExistingDirectory(
        m_pParent, QString::fromUtf8(m_Strings(1)), QString::fromStdString(folder),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // An empty result means the user cancelled; the caller's folder is then left as it was.
    if (chosen.isEmpty())
        return false;
    folder = chosen.toStdString();
    return true;
}

namespace split_object_dialog {

QLineEdit* NumberField(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setMaximumWidth(90);
    return edit;
}

// Six significant digits: 700 / 290 shows as 2.41379. ReadData parses this text again, so a value
// that passes through a field comes back rounded to it.
QString Text(float v) {
    return QString::number(double(v), 'g', 6);
}

} // namespace split_object_dialog

CSplitObjectDialog::CSplitObjectDialog(QxNode* node, QWidget* parent)
    : CVarnDialog(parent), m_Op(node), m_Boxes(this, VxSplitString) {
    using split_object_dialog::NumberField;
    // The view follows the split through the frame's named commands: a
    // program whose frame has no such command simply keeps its view.
    m_Op.m_SendCommand = [](const char* name) { QxMenuCommand(name).Send(); };
    setWindowTitle("Split Object");
    auto* layout = new QVBoxLayout(this);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel("Save to Folder:", this));
    m_pFolder = new QLineEdit(this);
    m_pFolder->setObjectName("1000");
    m_pFolder->setMinimumWidth(260);
    folderRow->addWidget(m_pFolder);
    m_pBrowse = new QPushButton("...", this);
    m_pBrowse->setObjectName("1001");
    folderRow->addWidget(m_pBrowse);
    layout->addLayout(folderRow);

    auto* object = new QGroupBox("Object Size", this);
    auto* objectGrid = new QGridLayout(object);
    const char* axes[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k) {
        objectGrid->addWidget(new QLabel(axes[k], object), 0, 2 * k);
        m_pObject[k] = NumberField(object, 1005 + k);
        m_pObject[k]->setReadOnly(true);
        objectGrid->addWidget(m_pObject[k], 0, 2 * k + 1);
    }
    layout->addWidget(object);

    auto* grid = new QGridLayout;
    m_pBySize = new QRadioButton("Split by &size", this);
    m_pBySize->setObjectName("1008");
    m_pByNumber = new QRadioButton("Split by &number", this);
    m_pByNumber->setObjectName("1009");
    auto* group = new QButtonGroup(this);
    group->addButton(m_pBySize);
    group->addButton(m_pByNumber);
    grid->addWidget(m_pBySize, 0, 0);
    grid->addWidget(m_pByNumber, 1, 0);
    for (int k = 0; k < 3; ++k) {
        m_pSize[k] = NumberField(this, 1010 + k);
        m_pCount[k] = NumberField(this, 1013 + k);
        grid->addWidget(m_pSize[k], 0, 1 + k);
        grid->addWidget(m_pCount[k], 1, 1 + k);
        // editingFinished comes on Enter or when the field loses the focus, not on each key. The
        // setText calls in WriteData do not emit it, so recomputing cannot trigger itself.
        connect(m_pSize[k], &QLineEdit::editingFinished, this, [this] { Recompute(); });
        connect(m_pCount[k], &QLineEdit::editingFinished, this, [this] { Recompute(); });
    }
    m_pDefault = new QPushButton("Default", this);
    m_pDefault->setObjectName("18014");
    grid->addWidget(m_pDefault, 0, 4);
    layout->addLayout(grid);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pOk = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSplitObjectDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSplitObjectDialog::reject);
    // clicked is sent for user clicks but not for the setChecked in WriteData, so refreshing the
    // widgets does not come back here. The button is already checked at this point, and ReadData
    // picks up the new mode.
    connect(m_pBySize, &QRadioButton::clicked, this, [this] {
        if (ReadData())
            WriteData();
    });
    connect(m_pByNumber, &QRadioButton::clicked, this, [this] {
        if (ReadData())
            WriteData();
    });
    connect(m_pBrowse, &QPushButton::clicked, this, [this] {
        std::string folder = m_pFolder->text().toStdString();
        if (Prompts().Browse(folder))
            m_pFolder->setText(QString::fromStdString(folder));
    });
    connect(m_pDefault, &QPushButton::clicked, this, [this] {
        // Typed values are read first because WriteData rewrites all the fields; without this an
        // edited folder would be lost.
        if (!ReadData())
            return;
        m_Choice.Default();
        WriteData();
    });
    // Runs last, since it fills widgets that must all exist by now.
    OnInitDialog();
}

CSplitObjectDialog::~CSplitObjectDialog() = default;

bool CSplitObjectDialog::OnInitDialog() {
    m_Choice.Init(m_Op);
    WriteData();
    return CVarnDialog::OnInitDialog();
}

// Finds an edit field by its control number: 1006 gives the object's y size, 1013 the x count.
// Other numbers give null, including those of the buttons.
QLineEdit* CSplitObjectDialog::Field(int id) const {
    if (id == 1000)
        return m_pFolder;
    if (id >= 1005 && id <= 1007)
        return m_pObject[id - 1005];
    if (id >= 1010 && id <= 1012)
        return m_pSize[id - 1010];
    if (id >= 1013 && id <= 1015)
        return m_pCount[id - 1013];
    return nullptr;
}

VxFolderPrompts& CSplitObjectDialog::Prompts() {
    // Looked up at each question, so prompts set after construction still take effect.
    return m_pPrompts ? *m_pPrompts : m_Boxes;
}

bool CSplitObjectDialog::ReadData() {
    // Fields are parsed into a copy, so a number that does not parse leaves m_Choice unchanged.
    VxSplitChoice read = m_Choice;
    read.byNumber = m_pByNumber->isChecked() ? 1 : 0;
    read.folder = m_pFolder->text().toStdString();
    for (int k = 0; k < 3; ++k) {
        bool a = false, b = false;
        // toFloat expects a decimal point whatever the locale, matching what Text writes. Empty
        // text fails.
        read.size[k] = m_pSize[k]->text().toFloat(&a);
        read.count[k] = m_pCount[k]->text().toFloat(&b);
        if (!a || !b) {
            (a ? m_pCount[k] : m_pSize[k])->setFocus();
            return false;
        }
    }
    m_Choice = read;
    return true;
}

void CSplitObjectDialog::WriteData() {
    (m_Choice.byNumber ? m_pByNumber : m_pBySize)->setChecked(true);
    m_pFolder->setText(QString::fromStdString(m_Choice.folder));
    for (int k = 0; k < 3; ++k) {
        m_pObject[k]->setText(split_object_dialog::Text(m_Choice.object[k]));
        m_pSize[k]->setText(split_object_dialog::Text(m_Choice.size[k]));
        m_pCount[k]->setText(split_object_dialog::Text(m_Choice.count[k]));
    }
    // Must follow the setChecked above, because the enabled fields are derived from the radio
    // buttons.
    UpdateEnabled();
}

void CSplitObjectDialog::UpdateEnabled() {
    const bool bySize = m_pBySize->isChecked();
    for (int k = 0; k < 3; ++k) {
        m_pSize[k]->setEnabled(bySize);
        m_pCount[k]->setEnabled(!bySize);
    }
    m_pDefault->setEnabled(bySize);
    // Mode 1 writes no files, so it needs no folder.
    m_pFolder->setEnabled(m_Op.m_nMode != 1);
    m_pBrowse->setEnabled(m_Op.m_nMode != 1);
}

void CSplitObjectDialog::Recompute() {
    if (!ReadData())
        return;
    m_Choice.Recompute();
    WriteData();
}

void CSplitObjectDialog::accept() {
    if (!ReadData())
        return;
    int field = -1;
    // The refusal is also the number of the message to show. Fields 0 to 2 are sizes and 3 to 5
    // counts: with all counts at 1 the field is 3, and the focus goes to the x count.
    if (const int refusal = m_Choice.Check(field)) {
        Prompts().Tell(refusal);
        (field < 3 ? m_pSize[field] : m_pCount[field - 3])->setFocus();
        return;
    }
    if (m_Op.m_nMode != 1) {
        std::string folder = m_Choice.folder;
        const bool ready = VxPrepareDestinationFolder(folder, Prompts());
        // The questions may have led to another folder, so it is kept and shown even when the
        // dialog stays open.
        m_Choice.folder = folder;
        m_pFolder->setText(QString::fromStdString(folder));
        if (!ready) {
            m_pFolder->setFocus();
            return;
        }
    }
    QDialog::accept();
}

int CSplitObjectDialog::RunSplit() {
    float size[3];
    // By number this divides the object: 100 mm in 2 parts gives 50. By size it is the size
    // entered.
    m_Choice.PartSize(size);
    // A copy, because expanding the format can change the folder passed in.
    std::string folder = m_Choice.folder;
    const std::string format =
        m_Op.m_nMode != 1 ? VxExpandFilesFormat(m_Op.GetNode(), "VxSplit",
                                                "${Dir}/${File}_Part${ID}.${Ext}", folder, true)
                          : std::string();
    return m_Op.Split(size, format.c_str());
}

int CSplitObjectDialog::DoModal() {
    const int result = exec();
    // exec has returned, so the dialog is already closed while the split runs. The result tells
    // how the dialog ended, not what Split returned.
    if (result == QDialog::Accepted)
        RunSplit();
    return result;
}

void VxSplitNodeDlg(QxNode* node) {
    if (!node)
        return;
    CSplitObjectDialog dialog(node, QApplication::activeWindow());
    dialog.DoModal();
}
