#include "platform/UiServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace quelvo {

namespace {

// The file dialog hands a multiple selection to itself as a line of quoted
// names and reads it back; a name holding a double quote breaks that reading
// (a stray folder joins the selection and Open only enters it). Such a
// selection is taken from the list itself.
class OpenFilesDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The files chosen in the list, or nothing when the dialog's own reading holds.
    const std::optional<QStringList>& listedChoice() const { return listedChoice_; }

    void accept() override
    {
        listedChoice_.reset();
        const auto* view = findChild<QListView*>(QStringLiteral("listView"));
        if (view && view->selectionModel()) {
            QStringList files;
            bool quoted = false;
            bool folder = false;
            // In the order the list shows them, as the dialog gives its names.
            QModelIndexList rows = view->selectionModel()->selectedRows();
            std::sort(rows.begin(), rows.end(),
                      [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
            for (const QModelIndex& row : std::as_const(rows)) {
                if (row.parent() != view->rootIndex())
                    continue;  // not in the folder shown
                const QString path = row.data(QFileSystemModel::FilePathRole).toString();
                folder |= QFileInfo(path).isDir();
                quoted |= row.data().toString().contains(u'"');
                files << path;
            }
            if (quoted && !folder) {
                listedChoice_ = files;
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    std::optional<QStringList> listedChoice_;
};

constexpr int kLongestUnbrokenRun = 30;
constexpr int kShortestLoneWord = 5;

// Shows the text with its break chances but copies it (Ctrl+C) as written,
// so a path pasted elsewhere carries no invisible characters.
class MessageBox final : public QMessageBox {
public:
    MessageBox(QWidget* owner, const QString& text) : QMessageBox(owner)
    {
        setText(wrapFriendlyText(text));
        setProperty("plainText", text);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e != QKeySequence::Copy) {
            QMessageBox::keyPressEvent(e);
            return;
        }
        const QString separator = QStringLiteral("---------------------------\n");
        QString copied = separator + windowTitle() + u'\n' + separator
                         + property("plainText").toString() + u'\n' + separator;
        const QList<QAbstractButton*> all = buttons();
        for (QAbstractButton* b : all)
            copied += b->text() + QStringLiteral("   ");
        QGuiApplication::clipboard()->setText(copied + u'\n' + separator);
    }
};

QIcon standardIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    case MessageIcon::Warning: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case MessageIcon::Question: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    case MessageIcon::Error: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
    case MessageIcon::None: break;
    }
    return {};
}

// A message with a list too long for a message box: the summary, the list
// in a read-only text box that scrolls, the footer and the buttons, the
// whole no taller than the screen it opens on.
int longMessageBox(const MessageBoxRequest& r)
{
    QDialog box(r.owner);
    box.setObjectName(QStringLiteral("longMessage"));
    box.setWindowTitle(r.caption);
    auto* layout = new QVBoxLayout(&box);
    auto* head = new QHBoxLayout;
    if (const QIcon icon = standardIcon(r.icon); !icon.isNull()) {
        auto* iconLabel = new QLabel;
        const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        iconLabel->setPixmap(icon.pixmap(size, size));
        iconLabel->setAlignment(Qt::AlignTop);
        head->addWidget(iconLabel);
    }
    auto* summary = new QLabel(r.text);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setWordWrap(true);
    head->addWidget(summary, 1);
    layout->addLayout(head);
    auto* list = new QPlainTextEdit;
    list->setObjectName(QStringLiteral("details"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setPlainText(r.details.join(u'\n'));
    layout->addWidget(list, 1);
    if (!r.footer.isEmpty()) {
        auto* footer = new QLabel(r.footer);
        footer->setObjectName(QStringLiteral("footer"));
        footer->setWordWrap(true);
        layout->addWidget(footer);
    }
    auto* buttons = new QDialogButtonBox;
    switch (r.buttons) {
    case MessageButtons::Ok: buttons->setStandardButtons(QDialogButtonBox::Ok); break;
    case MessageButtons::YesNo: buttons->setStandardButtons(QDialogButtonBox::Yes | QDialogButtonBox::No); break;
    case MessageButtons::OkCancel:
        buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        break;
    }
    int answer = r.buttons == MessageButtons::YesNo ? kAnswerNo : r.buttons == MessageButtons::OkCancel ? kAnswerCancel : kAnswerOk;
    QObject::connect(buttons, &QDialogButtonBox::clicked, &box, [&](QAbstractButton* b) {
        switch (buttons->standardButton(b)) {
        case QDialogButtonBox::Yes: answer = kAnswerYes; break;
        case QDialogButtonBox::No: answer = kAnswerNo; break;
        case QDialogButtonBox::Cancel: answer = kAnswerCancel; break;
        default: answer = kAnswerOk; break;
        }
        box.accept();
    });
    layout->addWidget(buttons);
    fitLongMessage(box);
    box.exec();
    return answer;
}

class RealDialogs final : public UiHooks {
public:
    int messageBox(const MessageBoxRequest& r) override
    {
        if (!r.details.isEmpty())
            return longMessageBox(r);
        MessageBox box(r.owner, r.text);
        box.setWindowTitle(r.caption);
        switch (r.icon) {
        case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
        case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
        case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
        }
        switch (r.buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Yes: return kAnswerYes;
        case QMessageBox::No: return kAnswerNo;
        case QMessageBox::Cancel: return kAnswerCancel;
        default: return r.buttons == MessageButtons::YesNo ? kAnswerNo : kAnswerOk;
        }
    }

    std::optional<QStringList> openFiles(const FileOpenRequest& r) override
    {
        OpenFilesDialog dialog(r.owner, r.title);
        dialog.setFileMode(r.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly, true);
        // The descriptions name their patterns already; the patterns added for
        // matching would show a second time.
        dialog.setOption(QFileDialog::HideNameFilterDetails, true);
        QStringList filters;
        for (const FileFilter& f : r.filters) {
            // Qt's own dialog matches without regard to case, a desktop's
            // dialog may not: CAMERA.MP4 is asked for by name as well.
            QStringList patterns;
            for (const QString& p : f.patterns.split(u';', Qt::SkipEmptyParts)) {
                patterns << p;
                if (p.toUpper() != p && !f.patterns.split(u';').contains(p.toUpper()))
                    patterns << p.toUpper();
            }
            filters << QStringLiteral("%1 (%2)").arg(f.description, patterns.join(u' '));
        }
        dialog.setNameFilters(filters);
        if (r.selectedFilter >= 0 && r.selectedFilter < filters.size())
            dialog.selectNameFilter(filters[r.selectedFilter]);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        if (dialog.listedChoice())
            return dialog.listedChoice();
        return dialog.selectedFiles();
    }

    std::optional<QString> chooseFolder(const FolderRequest& r) override
    {
        const QString folder = QFileDialog::getExistingDirectory(r.owner, r.title, r.startFolder);
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    }

    int popupMenu(const PopupRequest& r) override
    {
        if (!r.menu)
            return 0;
        QMenu menu(r.owner);
        menu.setProperty("skinned", r.skinned);
        menu.setTitle(QString::fromUtf8(r.menu->title));
        for (const MenuItem& item : r.menu->items) {
            if (item.id == 0) {
                menu.addSeparator();
                continue;
            }
            QAction* a = menu.addAction(QString::fromUtf8(item.text));
            a->setData(item.id);
        }
        QAction* chosen = menu.exec(r.screenPos);
        return chosen ? chosen->data().toInt() : 0;
    }
};

RealDialogs g_real;
UiHooks* g_hooks = &g_real;

}  // namespace

UiHooks* setUiHooks(UiHooks* hooks)
{
    UiHooks* previous = g_hooks == &g_real ? nullptr : g_hooks;
    g_hooks = hooks ? hooks : &g_real;
    return previous;
}

QString wrapFriendlyText(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        const qsizetype lastBlank = line.lastIndexOf(u' ');
        if (lastBlank > 0 && line.size() - lastBlank - 1 < kShortestLoneWord && line[lastBlank - 1] != u' ')
            line[lastBlank] = QChar(0x00A0);
        QString broken;
        broken.reserve(line.size() + line.size() / 8);
        int run = 0;
        for (const QChar c : std::as_const(line)) {
            broken += c;
            if (c == u' ') {
                run = 0;
                continue;
            }
            if (c == u'/' || ++run >= kLongestUnbrokenRun) {
                broken += QChar(0x200B);
                run = 0;
            }
        }
        line = broken;
    }
    return lines.join(u'\n');
}

UiHooks& platformDialogs()
{
    return g_real;
}

int showMessageBox(const MessageBoxRequest& r)
{
    return g_hooks->messageBox(r);
}

int showMessageBox(QWidget* owner, const QString& text, const QString& caption,
                   MessageButtons buttons, MessageIcon icon)
{
    return showMessageBox(MessageBoxRequest{owner, text, caption, buttons, icon, {}, {}});
}

int showLongMessage(QWidget* owner, const QString& summary, const QStringList& lines, const QString& caption,
                    MessageIcon icon, const QString& footer)
{
    return showMessageBox(MessageBoxRequest{owner, summary, caption, MessageButtons::Ok, icon, lines, footer});
}

QString MessageBoxRequest::fullText() const
{
    QStringList all{text};
    all += details;
    if (!footer.isEmpty())
        all << footer;
    return all.join(u'\n');
}

void fitLongMessage(QDialog& box)
{
    // Wide enough for a path, as tall as its list wants, but never beyond
    // the screen's free area: the list scrolls instead.
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    auto* list = box.findChild<QPlainTextEdit*>(QStringLiteral("details"));
    const QFontMetrics fm(list->font());
    int widest = 0;
    for (const QString& line : list->toPlainText().split(u'\n'))
        widest = std::max(widest, fm.horizontalAdvance(line));
    const int frame = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width() + 8;
    list->setMinimumWidth(std::min(widest + frame, area.width() * 3 / 4));
    const int lines = std::max<int>(1, list->blockCount());
    list->setMinimumHeight(std::min(lines, 4) * fm.lineSpacing() + 2 * list->frameWidth() + 8);
    box.adjustSize();
    // The decoration a window manager adds is not ours to size; leave room.
    const int most = area.height() * 9 / 10 - 40;
    const int wanted = box.sizeHint().height() + (lines - std::min(lines, 4)) * fm.lineSpacing();
    const int width = std::max(box.sizeHint().width(), std::min(480, area.width() * 9 / 10));
    box.resize(std::min(width, area.width() * 9 / 10), std::min(wanted, most));
    box.setMaximumHeight(most);
}

std::optional<QStringList> showOpenFilesDialog(const FileOpenRequest& r)
{
    return g_hooks->openFiles(r);
}

std::optional<QString> showFolderChooser(const FolderRequest& r)
{
    return g_hooks->chooseFolder(r);
}

int showPopupMenu(const PopupRequest& r)
{
    return g_hooks->popupMenu(r);
}

}  // namespace quelvo
