#include "platform/qt/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vk {

namespace {
QString Text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// The hi-res caps offered; a cap from the settings file that is none of them is shown
// as an entry of its own, so that OK keeps it.
struct Cap {
    const char* text;
    int rate, bits;
};
constexpr Cap kCaps[] = {{"None", 0, 0},
                         {"48 kHz, 16 bit", 48000, 16},
                         {"44.1 kHz, 16 bit", 44100, 16},
                         {"48 kHz, 24 bit", 48000, 24}};
}  // namespace

class OptionsDialog::Impl {
public:
    QDialog dialog;
    QLineEdit* name = new QLineEdit;
    QLabel* namePreview = new QLabel;
    QLabel* nameError = new QLabel;
    QCheckBox* beside = new QCheckBox("Beside each source");
    QCheckBox* update = new QCheckBox(
        "Update changed files: convert again only when the source "
        "is newer or its size changed");
    QCheckBox* copySame = new QCheckBox(
        "Copy files already in the output format instead of "
        "converting them");
    QCheckBox* verify = new QCheckBox("Check each converted file against its source");
    QComboBox* bitrate = new QComboBox;
    QComboBox* vbr = new QComboBox;
    QComboBox* replayGain = new QComboBox;
    QComboBox* cap = new QComboBox;
    QComboBox* lossy = new QComboBox;
    QComboBox* link = new QComboBox;
    QSpinBox* coverMax = new QSpinBox;
    std::function<std::string(const std::string&)> check;
    std::function<TemplatePreview(const std::string&, bool)> preview;

    void ShowPreview() {
        if (!preview) {
            namePreview->hide();
            return;
        }
        const TemplatePreview shown =
            preview(name->text().trimmed().toStdString(), beside->isChecked());
        namePreview->setText((shown.error ? QString() : QString("The selected file becomes ")) +
                             Text(shown.text));
        namePreview->setStyleSheet(shown.error ? "color: #C0392B" : "color: #0B5F5D");
        namePreview->setVisible(!shown.text.empty());
    }

    void Build() {
        dialog.setWindowTitle(OptionsTitle);
        dialog.setObjectName("optionsdialog");
        name->setObjectName("name");
        namePreview->setObjectName("namepreview");
        nameError->setObjectName("nameerror");
        beside->setObjectName("beside");
        beside->setToolTip("Each converted file goes into its source's own folder");
        update->setObjectName("update");
        copySame->setObjectName("copysame");
        verify->setObjectName("verify");
        bitrate->setObjectName("bitrate");
        vbr->setObjectName("vbr");
        replayGain->setObjectName("replaygain");
        cap->setObjectName("cap");
        lossy->setObjectName("lossysources");
        link->setObjectName("link");
        coverMax->setObjectName("covermax");
        lossy->addItem("Convert them as chosen", false);
        lossy->addItem("Copy them as they are (with their own extension)", true);
        link->addItem("Copy the bytes", static_cast<int>(LinkMode::Copy));
        link->addItem("Reflink (share the data, XFS and Btrfs)",
                      static_cast<int>(LinkMode::Reflink));
        link->addItem("Hard link (same file system)", static_cast<int>(LinkMode::Hard));
        coverMax->setRange(0, 16384);
        coverMax->setSingleStep(100);
        coverMax->setSpecialValueText("As they are");
        coverMax->setSuffix(" px");
        name->setPlaceholderText("the source's own name and folder");
        auto* fields = new QLabel(
            "Fields: {title} {artist} {album} {albumartist} {track} {disc} {year} {genre} "
            "{name} {folder}; {track:02} pads to two digits. '/' makes folders.\n"
            "Missing: \"Unknown Artist\", \"Unknown Album\", \"Unknown Year\", \"Unknown Genre\", "
            "track and disc 0, the title the file's name.");
        fields->setWordWrap(true);
        fields->setObjectName("namefields");
        // A long path breaks where it must, not off the dialog's edge.
        namePreview->setWordWrap(true);
        namePreview->setTextFormat(Qt::PlainText);
        namePreview->hide();
        nameError->setStyleSheet("color: #C0392B");
        nameError->hide();
        QObject::connect(name, &QLineEdit::textChanged, &dialog, [this] { ShowPreview(); });
        QObject::connect(beside, &QCheckBox::toggled, &dialog, [this] { ShowPreview(); });
        bitrate->addItem("The slider's", 0);
        for (int kbps : {224, 256, 320}) bitrate->addItem(QString::number(kbps) + " Kbps", kbps);
        vbr->addItem("Off (a constant bitrate)", QVariant());
        for (int level = -1; level <= 10; ++level) {
            QString text = "Level " + QString::number(level);
            if (level == -1) text += " (Ogg Vorbis only)";
            if (level == 0) text += " (MP3 V0, best)";
            if (level == 10) text += " (Ogg Vorbis only, best)";
            vbr->addItem(text, level);
        }
        replayGain->addItem("Off", static_cast<int>(ReplayGainMode::Off));
        replayGain->addItem("Track", static_cast<int>(ReplayGainMode::Track));
        replayGain->addItem("Album", static_cast<int>(ReplayGainMode::Album));
        for (const Cap& c : kCaps) cap->addItem(c.text, QList<QVariant>{c.rate, c.bits});

        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the dialog's layout takes it
        auto* form = new QFormLayout;
        form->addRow("Output names:", name);
        form->addRow("", namePreview);
        form->addRow("", fields);
        form->addRow("", nameError);
        form->addRow("Destination:", beside);
        form->addRow("", update);
        form->addRow("", copySame);
        form->addRow("", verify);
        form->addRow("Bitrate:", bitrate);
        form->addRow("VBR (MP3, Ogg Vorbis):", vbr);
        form->addRow("ReplayGain:", replayGain);
        form->addRow("Lossless at most:", cap);
        form->addRow("Lossy sources:", lossy);
        form->addRow("Copies:", link);
        form->addRow("Covers at most:", coverMax);
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the dialog's layout takes it
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttons->setObjectName("buttons");
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [this] { Accept(); });
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the dialog owns its layout
        auto* layout = new QVBoxLayout(&dialog);
        layout->addLayout(form);
        layout->addWidget(buttons);
        // The dialog is never smaller than its rows need: a fixed least width of its own
        // would let the layout cut the long check boxes and the wrapped help text.
        layout->setSizeConstraint(QLayout::SetMinimumSize);
        name->setMinimumWidth(420);
    }

    void Accept() {
        const std::string why = check ? check(name->text().trimmed().toStdString()) : "";
        if (!name->text().trimmed().isEmpty() && !why.empty()) {
            nameError->setText(Text(why));
            nameError->show();
            name->setFocus();
            return;
        }
        nameError->hide();
        dialog.accept();
    }

    static void Select(QComboBox* box, const QVariant& value) {
        const int index = box->findData(value);
        box->setCurrentIndex(index < 0 ? 0 : index);
    }
};

OptionsDialog::OptionsDialog(std::function<std::string(const std::string&)> checkTemplate)
    : impl_(std::make_unique<Impl>()) {
    impl_->check = std::move(checkTemplate);
    impl_->Build();
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::SetPreview(
    std::function<TemplatePreview(const std::string& nameTemplate, bool beside)> preview) {
    impl_->preview = std::move(preview);
    impl_->ShowPreview();
}

void OptionsDialog::Set(const BatchOptions& o) {
    Impl& d = *impl_;
    d.name->setText(Text(o.nameTemplate));
    d.nameError->hide();
    d.beside->setChecked(o.beside);
    d.update->setChecked(o.updateExisting);
    d.copySame->setChecked(o.copySame);
    d.verify->setChecked(o.verify);
    Impl::Select(d.bitrate, o.bitrate);
    Impl::Select(d.vbr, o.vbr ? QVariant(*o.vbr) : QVariant());
    Impl::Select(d.replayGain, static_cast<int>(o.replayGain));
    const QVariant cap = QList<QVariant>{o.maxRate, o.maxBits};
    if (d.cap->findData(cap) < 0) {
        const QString rate = o.maxRate ? QString::number(o.maxRate) + " Hz" : "any rate";
        const QString bits = o.maxBits ? QString::number(o.maxBits) + " bit" : "any depth";
        d.cap->addItem(rate + ", " + bits, cap);
    }
    Impl::Select(d.cap, cap);
    Impl::Select(d.lossy, o.lossyCopy);
    Impl::Select(d.link, static_cast<int>(o.link));
    d.coverMax->setValue(o.coverMax);
}

BatchOptions OptionsDialog::Get() const {
    const Impl& d = *impl_;
    BatchOptions o;
    o.nameTemplate = d.name->text().trimmed().toStdString();
    o.updateExisting = d.update->isChecked();
    o.copySame = d.copySame->isChecked();
    o.verify = d.verify->isChecked();
    o.bitrate = d.bitrate->currentData().toInt();
    if (const QVariant level = d.vbr->currentData(); level.isValid()) o.vbr = level.toInt();
    o.replayGain = static_cast<ReplayGainMode>(d.replayGain->currentData().toInt());
    const QList<QVariant> cap = d.cap->currentData().toList();
    o.maxRate = cap.value(0).toInt();
    o.maxBits = cap.value(1).toInt();
    o.lossyCopy = d.lossy->currentData().toBool();
    o.link = static_cast<LinkMode>(d.link->currentData().toInt());
    o.coverMax = d.coverMax->value();
    o.beside = d.beside->isChecked();
    return o;
}

bool OptionsDialog::Execute() { return impl_->dialog.exec() == QDialog::Accepted; }

QDialog* OptionsDialog::Widget() const { return &impl_->dialog; }

}  // namespace vk
