/*
 * Turns a list of field descriptions into a modal form and reads it back as one value per field.
 * Build lays out the rows through Add, which records a field's widgets in a Control; later code
 * goes by which of its pointers are set, not by the field's kind. Position is the shared key:
 * index i means the same field in the fields, the controls and the values. A changed widget leads
 * to ShowPreview, which hands the current values to the caller's preview function. OK goes through
 * Accept, which closes the dialog only when no line edit's check objects; Cancel closes it
 * unchecked.
 */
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
}  // namespace

class OptionsDialog::Impl {
public:
    // One field's control; the widgets belong to the dialog once laid out.
    struct Control {
        // A copy, so that the check function is still there when OK is pressed, after the caller's
        // list may be gone.
        OptionsField field;
        // Pointers stay null for widgets the kind does not have. A line edit sets edit, preview
        // and error together, so code that has found edit may use error untested; a note sets
        // none.
        QLineEdit* edit = nullptr;
        QLabel* preview = nullptr;
        QLabel* error = nullptr;
        QCheckBox* check = nullptr;
        QComboBox* list = nullptr;
        QSpinBox* number = nullptr;
    };
    QDialog dialog;
    std::vector<Control> controls;
    size_t previewed = 0;
    std::function<OptionsPreview(const std::vector<OptionsValue>&)> preview;

    // A note adds a default value too: leaving it out would shift the values after it against
    // their fields. A list without entries gives choice -1.
    std::vector<OptionsValue> Values() const {
        std::vector<OptionsValue> values;
        for (const Control& c : controls) {
            OptionsValue v;
            if (c.edit) v.text = c.edit->text().trimmed().toStdString();
            if (c.check) v.checked = c.check->isChecked();
            if (c.list) v.choice = c.list->currentIndex();
            if (c.number) v.number = c.number->value();
            values.push_back(v);
        }
        return values;
    }

    // The preview line as the values are now.
    void ShowPreview() {
        // Covers a change before SetPreview was called, an index past the last field, and a field
        // that is no line edit and so has no preview line.
        if (!preview || previewed >= controls.size() || !controls[previewed].preview) return;
        QLabel* line = controls[previewed].preview;
        const OptionsPreview shown = preview(Values());
        line->setText(Text(shown.text));
        line->setStyleSheet(shown.error ? "color: #C0392B" : "color: #0B5F5D");
        line->setVisible(!shown.text.empty());
    }

    void Build(const std::string& title, const std::vector<OptionsField>& fields) {
        dialog.setWindowTitle(Text(title));
        dialog.setObjectName("optionsdialog");
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the dialog's layout takes it
        auto* form = new QFormLayout;
        for (const OptionsField& field : fields) controls.push_back(Add(*form, field));
        // Watching starts once the controls are complete. The connections hold the Impl and not a
        // Control, so the vector may move its elements.
        for (const Control& c : controls) Watch(c);
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the dialog's layout takes it
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttons->setObjectName("buttons");
        // OK must not go straight to QDialog::accept, which would close the dialog before the
        // checks have run.
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [this] { Accept(); });
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the dialog owns its layout
        auto* layout = new QVBoxLayout(&dialog);
        layout->addLayout(form);
        layout->addWidget(buttons);
        // The dialog is never smaller than its rows need: a fixed least width of its own
        // would let the layout cut the long check boxes and the wrapped help texts.
        layout->setSizeConstraint(QLayout::SetMinimumSize);
        for (const Control& c : controls)
            if (c.edit) c.edit->setMinimumWidth(420);
    }

    // Every change of a field shows in the preview line.
    void Watch(const Control& c) {
        const auto changed = [this] { ShowPreview(); };
        if (c.edit) QObject::connect(c.edit, &QLineEdit::textChanged, &dialog, changed);
        if (c.check) QObject::connect(c.check, &QCheckBox::toggled, &dialog, changed);
        if (c.list) QObject::connect(c.list, &QComboBox::currentIndexChanged, &dialog, changed);
        if (c.number) QObject::connect(c.number, &QSpinBox::valueChanged, &dialog, changed);
    }

    static Control Add(QFormLayout& form, const OptionsField& field) {
        Control c{field};
        const QString label = Text(field.label);
        switch (field.kind) {
            case OptionsField::Kind::Text:
                // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the form takes it
                c.edit = new QLineEdit;
                c.edit->setPlaceholderText(Text(field.text));
                form.addRow(label, c.edit);
                // What the text makes, when the dialog is given a preview; a long path
                // breaks where it must, not off the dialog's edge.
                // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the form takes it
                c.preview = new QLabel;
                c.preview->setObjectName(Text(field.name + "preview"));
                c.preview->setWordWrap(true);
                // Plain text keeps a path with characters such as < or & from being read as
                // markup.
                c.preview->setTextFormat(Qt::PlainText);
                c.preview->hide();
                form.addRow("", c.preview);
                if (!field.help.empty()) {
                    auto* help = new QLabel(Text(field.help));
                    help->setWordWrap(true);
                    form.addRow("", help);
                }
                // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the form takes it
                c.error = new QLabel;
                c.error->setObjectName(Text(field.name + "error"));
                c.error->setStyleSheet("color: #C0392B");
                c.error->hide();
                break;
            case OptionsField::Kind::Check:
                // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the form takes it
                c.check = new QCheckBox(Text(field.text));
                form.addRow(label, c.check);
                break;
            case OptionsField::Kind::Choice:
                // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the form takes it
                c.list = new QComboBox;
                for (const std::string& choice : field.choices) c.list->addItem(Text(choice));
                form.addRow(label, c.list);
                break;
            case OptionsField::Kind::Number:
                // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the form takes it
                c.number = new QSpinBox;
                // The range also limits what Set can put in: with 0 to 10, a value of 25 becomes
                // 10.
                c.number->setRange(field.lowest, field.highest);
                c.number->setSingleStep(field.step);
                c.number->setSuffix(Text(field.unit));
                // Replaces number and unit at the lowest value only. With lowest 0 and the text
                // "off", the box shows "off" at 0, while value() still gives 0.
                c.number->setSpecialValueText(Text(field.lowestText));
                form.addRow(label, c.number);
                break;
            case OptionsField::Kind::Note: {
                auto* note = new QLabel(Text(field.text));
                note->setWordWrap(true);
                note->setObjectName(Text(field.name));
                form.addRow(label, note);
                break;
            }
        }
        // At most one of the four is set. The casts give the list's entries one common type; the
        // preview and error labels keep their own suffixed names.
        for (QWidget* w : {static_cast<QWidget*>(c.edit), static_cast<QWidget*>(c.check),
                           static_cast<QWidget*>(c.list), static_cast<QWidget*>(c.number)})
            if (w) w->setObjectName(Text(field.name));
        // The reason a line edit's text cannot be used shows below it and its help.
        if (c.error) form.addRow("", c.error);
        return c;
    }

    // Stops at the first line edit whose check objects and puts the focus there, so a second bad
    // field is reported only at a later OK.
    void Accept() {
        for (Control& c : controls) {
            if (!c.edit) continue;
            const QString text = c.edit->text().trimmed();
            // Text of blanks alone trims to empty and passes without calling the check, so a check
            // cannot make a field mandatory.
            const std::string why =
                c.field.check && !text.isEmpty() ? c.field.check(text.toStdString()) : "";
            if (!why.empty()) {
                c.error->setText(Text(why));
                c.error->show();
                c.edit->setFocus();
                return;
            }
            // Clears the reason left by an earlier OK, now that this field passes.
            c.error->hide();
        }
        dialog.accept();
    }
};

OptionsDialog::OptionsDialog(const std::string& title, const std::vector<OptionsField>& fields)
    : impl_(std::make_unique<Impl>()) {
    impl_->Build(title, fields);
}

OptionsDialog::~OptionsDialog() = default;

// Works up to the shorter of the two lists; fields without a value keep what they hold. With a
// preview set, it runs after each widget that changes, so it can see new values mixed with old
// ones until the last is in.
void OptionsDialog::Set(const std::vector<OptionsValue>& values) {
    for (size_t i = 0; i < impl_->controls.size() && i < values.size(); ++i) {
        const Impl::Control& c = impl_->controls[i];
        const OptionsValue& v = values[i];
        if (c.edit) c.edit->setText(Text(v.text));
        if (c.error) c.error->hide();
        if (c.check) c.check->setChecked(v.checked);
        // An index outside the list selects the first entry: with three entries, 3 becomes 0.
        // Entries from AddChoice must therefore be added before a value that names them is set.
        if (c.list)
            c.list->setCurrentIndex(v.choice >= 0 && v.choice < c.list->count() ? v.choice : 0);
        if (c.number) c.number->setValue(v.number);
    }
}

// Reads the widgets as they stand, also after Cancel, which does not put earlier values back.
std::vector<OptionsValue> OptionsDialog::Get() const { return impl_->Values(); }

void OptionsDialog::SetPreview(
    size_t field, std::function<OptionsPreview(const std::vector<OptionsValue>&)> preview) {
    impl_->previewed = field;
    impl_->preview = std::move(preview);
    // Shows the line at once; otherwise it would stay hidden until the first change.
    impl_->ShowPreview();
}

// Gives -1 when the index is out of range or the field is no list. With two entries already there,
// the new one gets index 2.
int OptionsDialog::AddChoice(size_t field, const std::string& text) {
    QComboBox* list = field < impl_->controls.size() ? impl_->controls[field].list : nullptr;
    if (!list) return -1;
    list->addItem(Text(text));
    return list->count() - 1;
}

// Blocks in a nested event loop until the dialog closes; closing it by Escape or the window's
// button counts as Cancel.
bool OptionsDialog::Execute() { return impl_->dialog.exec() == QDialog::Accepted; }

// Points at a member of Impl: valid only while this object lives, and not the caller's to delete.
QDialog* OptionsDialog::Widget() const { return &impl_->dialog; }

}  // namespace vk
