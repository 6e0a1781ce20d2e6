#include "settings/COutputSettingsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/AppInfo.h"
#include "platform/UiServices.h"
#include "settings/ChoiceLists.h"

namespace quelvo {

namespace {

using D = COutputSettingsDlg;
constexpr uint32_t kCombo = StyleTabStop | StyleVScroll;

constexpr ControlTemplate kControls[] = {
    {kNoId, ControlKind::Label, "Output format", 12, 10, 43, 8, StyleNone},
    {D::FormatCombo, ControlKind::DropList, nullptr, 65, 8, 198, 97, kCombo},
    {kNoId, ControlKind::Label, "Output quality", 12, 28, 43, 8, StyleNone},
    {D::QualityCombo, ControlKind::DropList, nullptr, 65, 26, 198, 80, kCombo},
    {kNoId, ControlKind::Label, "Video codec", 12, 46, 39, 8, StyleNone},
    {D::VideoCodecCombo, ControlKind::DropList, nullptr, 65, 44, 65, 41, kCombo},
    {kNoId, ControlKind::Label, "Audio codec", 149, 46, 39, 8, StyleNone},
    {D::AudioCodecCombo, ControlKind::DropList, nullptr, 198, 44, 65, 41, kCombo},
    {kNoId, ControlKind::Label, "Resolution", 12, 64, 35, 8, StyleNone},
    {D::ResolutionCombo, ControlKind::DropList, nullptr, 65, 62, 65, 209, kCombo},
    {kNoId, ControlKind::Label, "Frame rate", 149, 64, 35, 8, StyleNone},
    {D::FrameRateCombo, ControlKind::DropList, nullptr, 198, 62, 65, 99, kCombo},
    {kNoId, ControlKind::Label, "TV mode", 12, 82, 29, 8, StyleNone},
    {D::TvModeCombo, ControlKind::DropList, nullptr, 65, 80, 65, 30, kCombo},
    {kNoId, ControlKind::Label, "Aspect ratio", 149, 82, 38, 8, StyleNone},
    {D::AspectCombo, ControlKind::DropList, nullptr, 198, 80, 65, 79, kCombo},
    {kNoId, ControlKind::Label, "Volume", 12, 101, 25, 8, StyleNone},
    {D::VolumeSlider, ControlKind::Trackbar, nullptr, 62, 101, 70, 9, StyleTabStop},
    {D::VolumeLabel, ControlKind::Label, "+0db", 149, 100, 38, 8, StyleNone},
    {D::LetterboxCheck, ControlKind::CheckBox, "Add letter box to keep aspect ratio", 64, 113, 121, 10,
     StyleTabStop},
    {kNoId, ControlKind::EtchedHLine, nullptr, 7, 170, 263, 1, StyleNone},
    {kIdOk, ControlKind::DefPushButton, "Ok", 173, 176, 35, 12, StyleTabStop},
    {kIdCancel, ControlKind::PushButton, "Cancel", 220, 176, 35, 12, StyleTabStop},
    // Beside the check box, in the column of the right-hand combos.
    {D::SimultaneousCombo, ControlKind::DropList, nullptr, 198, 111, 65, 110, kCombo},
    // A row of their own under the letter box, video under the left-hand
    // column, sound under the right-hand labels.
    {D::CopyVideoCheck, ControlKind::CheckBox, "Copy video when it fits", 64, 127, 84, 10, StyleTabStop},
    {D::CopyAudioCheck, ControlKind::CheckBox, "Copy audio when it fits", 149, 127, 84, 10, StyleTabStop},
    // Beside the volume, in the column of the right-hand combos.
    {D::EvenLoudnessCheck, ControlKind::CheckBox, "Even loudness", 198, 100, 65, 10, StyleTabStop},
    // The next row: the limit's check box, its number and the unit.
    {D::SizeLimitCheck, ControlKind::CheckBox, "Fit each file in", 64, 141, 62, 10, StyleTabStop},
    {D::SizeLimitEdit, ControlKind::Edit, nullptr, 128, 140, 36, 12, StyleTabStop},
    {kNoId, ControlKind::Label, "MB", 168, 142, 14, 8, StyleNone},
    // A row of its own under the limit, for the sound-only formats.
    {D::EverySoundTrackCheck, ControlKind::CheckBox, "Every sound track as its own file", 64, 155, 140, 10,
     StyleTabStop},
};

constexpr bool idsUnique()
{
    std::array<int, std::size(kControls)> ids{};
    size_t n = 0;
    for (const ControlTemplate& c : kControls)
        if (c.id != kNoId)
            ids[n++] = c.id;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (ids[i] == ids[j])
                return false;
    return true;
}
static_assert(idsUnique(), "control ids of the Output Settings dialog must be unique");

constexpr DialogTemplate kTemplate = {
    D::kTemplateId, "Output Settings", 279, 192, "Arial", 9, DialogSystemMenu, kControls,
};

// Programmatic refills must not read as the user's choice.
void fill(const QWidget* dialog, int id, const ChoiceList& list)
{
    auto* combo = control<QComboBox>(dialog, id);
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::string& item : list.items)
        combo->addItem(QString::fromStdString(item));
    combo->setCurrentIndex(list.selection);
    combo->setEnabled(list.enabled);
}

// Every item a list can offer, over all formats and both TV modes.
std::vector<std::string> everyItem(ChoiceList (*choices)(const OutputSettings&))
{
    std::vector<std::string> items;
    OutputSettings s;
    const size_t formats = formatChoices(s).items.size();
    for (size_t format = 0; format < formats; ++format) {
        for (int32_t tvMode : {0, 1}) {
            s.outputFormat = static_cast<int32_t>(format);
            s.tvMode = tvMode;
            for (std::string& item : choices(s).items)
                items.push_back(std::move(item));
        }
    }
    return items;
}

// The closed box's text field: the box less its frame and arrow.
int textFieldWidth(const QComboBox* combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
}

// Our fonts and box frames are wider than the template's, and the aspect
// texts did not fit their box. The lists that end at the right edge grow
// until every item any format offers shows whole, and the dialog grows
// with them; the line and buttons below keep their place at the right.
void widenForItems(QDialog* dialog)
{
    struct List {
        int id;
        ChoiceList (*choices)(const OutputSettings&);
    };
    static const List kLists[] = {
        {D::FormatCombo, formatChoices},         {D::QualityCombo, qualityChoices},
        {D::AudioCodecCombo, audioCodecChoices}, {D::FrameRateCombo, frameRateChoices},
        {D::AspectCombo, aspectChoices},
    };
    int growth = 0;
    for (const List& list : kLists) {
        const QComboBox* combo = control<QComboBox>(dialog, list.id);
        const QFontMetrics fm(combo->font());
        int widest = 0;
        for (const std::string& item : everyItem(list.choices))
            widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(item)));
        growth = std::max(growth, widest - textFieldWidth(combo));
    }
    if (growth <= 0)
        return;
    for (const List& list : kLists) {
        auto* combo = control<QComboBox>(dialog, list.id);
        combo->resize(combo->width() + growth, combo->height());
    }
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QPushButton*>(w))
            w->move(w->x() + growth, w->y());
        else if (auto* line = qobject_cast<QFrame*>(w); line && line->frameShape() == QFrame::HLine)
            line->resize(line->width() + growth, line->height());
    }
    dialog->setFixedSize(dialog->width() + growth, dialog->height());
}

}  // namespace

const DialogTemplate& COutputSettingsDlg::dialogTemplate()
{
    return kTemplate;
}

COutputSettingsDlg::COutputSettingsDlg(OutputSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings), working_(settings)
{
    buildDialog(this, kTemplate);
    widenForItems(this);

    fill(this, FormatCombo, formatChoices(working_));
    control<QCheckBox>(this, LetterboxCheck)->setChecked(settings_.letterbox != 0);
    refillFormatLists();
    auto* slider = control<QSlider>(this, VolumeSlider);
    {
        const QSignalBlocker quiet(slider);
        slider->setRange(0, 40);
        slider->setValue(working_.volume);
    }
    showVolume();
    setUpSimultaneousCombo();
    setUpCopyChecks();
    setUpEvenLoudness();
    setUpSizeLimit();
    setUpEverySoundTrack();

    for (int id : {FormatCombo, QualityCombo, VideoCodecCombo, AudioCodecCombo, TvModeCombo,
                   ResolutionCombo, FrameRateCombo, AspectCombo}) {
        connect(control<QComboBox>(this, id), &QComboBox::currentIndexChanged, this,
                [this, id](int index) { onComboChanged(id, index); });
    }
    connect(slider, &QSlider::valueChanged, this, [this](int value) {
        working_.volume = value;
        showVolume();
    });
    connect(control<QPushButton>(this, kIdOk), &QPushButton::clicked, this, &QDialog::accept);
    connect(control<QPushButton>(this, kIdCancel), &QPushButton::clicked, this, &QDialog::reject);
}

void COutputSettingsDlg::setUpSimultaneousCombo()
{
    auto* combo = control<QComboBox>(this, SimultaneousCombo);
    combo->setToolTip(QStringLiteral("Simultaneous conversions"));
    const QSignalBlocker quiet(combo);
    combo->addItem(QStringLiteral("1 file at a time"));
    for (int n = 2; n <= kMaxSimultaneousConversions; ++n)
        combo->addItem(QStringLiteral("%1 files at once").arg(n));
    // A hand-edited value outside the list shows as the nearest item.
    combo->setCurrentIndex(SimultaneousRuns(working_) - 1);
    // In the tab order where it stands: after the check box it lies beside.
    QWidget::setTabOrder(control<QWidget>(this, LetterboxCheck), combo);
    connect(combo, &QComboBox::currentIndexChanged, this,
            [this](int index) { working_.simultaneousConversions = index + 1; });
}

void COutputSettingsDlg::setUpCopyChecks()
{
    struct Check {
        int id;
        int32_t OutputSettings::*field;
        const char* tip;
    };
    static const Check kChecks[] = {
        {CopyVideoCheck, &OutputSettings::mp4CopyVideo,
         "Keep the source's video as it is when it already has the chosen codec and needs no change"},
        {CopyAudioCheck, &OutputSettings::mp4CopyAudio,
         "Keep the source's sound as it is when it already has the chosen codec and the volume is +0db"},
    };
    QWidget* before = control<QWidget>(this, SimultaneousCombo);
    for (const Check& c : kChecks) {
        auto* box = control<QCheckBox>(this, c.id);
        box->setToolTip(QString::fromUtf8(c.tip));
        box->setChecked(working_.*c.field != 0);
        // A hand-edited value other than 1 stays as it is until the box is clicked.
        connect(box, &QCheckBox::toggled, this, [this, field = c.field](bool on) { working_.*field = on ? 1 : 0; });
        QWidget::setTabOrder(before, box);
        before = box;
    }
}

void COutputSettingsDlg::setUpEvenLoudness()
{
    auto* box = control<QCheckBox>(this, EvenLoudnessCheck);
    box->setToolTip(QStringLiteral("Measure each file's sound and bring it to the same loudness, "
                                   "so that files played one after another sound equally loud"));
    box->setChecked(working_.evenLoudness != 0);
    showVolumeEnabled();
    connect(box, &QCheckBox::toggled, this, [this](bool on) {
        working_.evenLoudness = on ? 1 : 0;
        showVolumeEnabled();
    });
    // In the tab order where it stands: after the slider it lies beside.
    QWidget::setTabOrder(control<QWidget>(this, VolumeSlider), box);
}

// The level is measured, not chosen, while the box is on.
void COutputSettingsDlg::showVolumeEnabled()
{
    const bool chosen = working_.evenLoudness == 0;
    for (int id : {VolumeSlider, VolumeLabel})
        control<QWidget>(this, id)->setEnabled(chosen);
}

// Shown on the limit's box where it is off for a format that has a size to limit.
constexpr const char* kSizeLimitTip = "Keep every output at most this many MB (1 MB = 1,000,000 bytes)";
constexpr const char* kFlacLimitTip = "FLAC keeps every sample as it is: its size cannot be limited";

void COutputSettingsDlg::setUpEverySoundTrack()
{
    auto* box = control<QCheckBox>(this, EverySoundTrackCheck);
    box->setToolTip(QStringLiteral("Write each sound track to a file of its own, named after its language "
                                   "(name.eng.m4a) or its number (name.2.m4a)"));
    box->setChecked(working_.everySoundTrack != 0);
    box->setEnabled(soundOnly(working_.outputFormat));
    connect(box, &QCheckBox::toggled, this, [this](bool on) { working_.everySoundTrack = on ? 1 : 0; });
    QWidget::setTabOrder(control<QWidget>(this, SizeLimitEdit), box);
}

// Offered when the box is ticked on a record that had the limit off.
constexpr int32_t kSuggestedSizeLimitMb = 25;

void COutputSettingsDlg::setUpSizeLimit()
{
    auto* box = control<QCheckBox>(this, SizeLimitCheck);
    auto* edit = control<QLineEdit>(this, SizeLimitEdit);
    edit->setToolTip(QString::fromUtf8(kSizeLimitTip));
    edit->setMaxLength(6);
    edit->setValidator(new QIntValidator(1, kMaxSizeLimitMb, edit));
    const bool on = working_.mp4SizeLimit >= 1 && working_.mp4SizeLimit <= kMaxSizeLimitMb;
    edit->setText(QString::number(on ? working_.mp4SizeLimit : kSuggestedSizeLimitMb));
    box->setChecked(on);
    // The number a user may have left half typed: the last whole one stands.
    auto typed = [this, edit] {
        bool ok = false;
        const int mb = edit->text().toInt(&ok);
        return ok && mb >= 1 && mb <= kMaxSizeLimitMb ? mb : 0;
    };
    connect(box, &QCheckBox::toggled, this, [this, edit, typed](bool checked) {
        if (checked && typed() == 0)
            edit->setText(QString::number(kSuggestedSizeLimitMb));
        working_.mp4SizeLimit = checked ? typed() : 0;
        edit->setEnabled(checked && sizeLimitApplies(working_.outputFormat));
    });
    connect(edit, &QLineEdit::textEdited, this, [this, box, edit, typed](const QString& text) {
        // The validator lets a number past the top through as unfinished;
        // no further digit can finish it, so the keystroke is taken back.
        if (text.toLongLong() > kMaxSizeLimitMb) {
            edit->setText(QString::number(working_.mp4SizeLimit > 0 ? working_.mp4SizeLimit : kSuggestedSizeLimitMb));
            return;
        }
        if (box->isChecked() && typed() > 0)
            working_.mp4SizeLimit = typed();
    });
    QWidget::setTabOrder(control<QWidget>(this, CopyAudioCheck), box);
    QWidget::setTabOrder(box, edit);
    edit->setEnabled(on && sizeLimitApplies(working_.outputFormat));
}

void COutputSettingsDlg::refillFormatLists()
{
    const int32_t format = working_.outputFormat;
    control<QWidget>(this, CopyVideoCheck)->setEnabled(videoCopyApplies(format));
    control<QWidget>(this, CopyAudioCheck)->setEnabled(streamCopyApplies(format));
    control<QWidget>(this, SizeLimitCheck)->setEnabled(sizeLimitApplies(format));
    control<QWidget>(this, SizeLimitCheck)
        ->setToolTip(QString::fromUtf8(format == FormatFlac ? kFlacLimitTip : kSizeLimitTip));
    // Without a picture there is nothing to put in a letter box.
    control<QWidget>(this, LetterboxCheck)->setEnabled(!soundOnly(format));
    control<QWidget>(this, EverySoundTrackCheck)->setEnabled(soundOnly(format));
    control<QWidget>(this, SizeLimitEdit)
        ->setEnabled(sizeLimitApplies(working_.outputFormat) && control<QCheckBox>(this, SizeLimitCheck)->isChecked());
    fill(this, QualityCombo, qualityChoices(working_));
    fill(this, VideoCodecCombo, videoCodecChoices(working_));
    fill(this, AudioCodecCombo, audioCodecChoices(working_));
    fill(this, TvModeCombo, tvModeChoices(working_));
    refillTvModeLists();
    fill(this, AspectCombo, aspectChoices(working_));
}

void COutputSettingsDlg::refillTvModeLists()
{
    fill(this, ResolutionCombo, resolutionChoices(working_));
    fill(this, FrameRateCombo, frameRateChoices(working_));
}

void COutputSettingsDlg::showVolume()
{
    control<QLabel>(this, VolumeLabel)->setText(QString::fromStdString(volumeLabel(working_.volume)));
}

void COutputSettingsDlg::onComboChanged(int id, int index)
{
    // Where each combo's choice goes in the working copy.
    struct Store {
        int id;
        void (*store)(OutputSettings&, int);
    };
    static const Store kStores[] = {
        {FormatCombo, storeFormat},         {QualityCombo, storeQuality},
        {VideoCodecCombo, storeVideoCodec}, {AudioCodecCombo, storeAudioCodec},
        {TvModeCombo, storeTvMode},         {ResolutionCombo, storeResolution},
        {FrameRateCombo, storeFrameRate},   {AspectCombo, storeAspect},
    };
    for (const Store& s : kStores)
        if (s.id == id)
            s.store(working_, index);
    // A new format or TV mode changes what the other lists offer.
    if (id == FormatCombo)
        refillFormatLists();
    else if (id == TvModeCombo)
        refillTvModeLists();
}

void COutputSettingsDlg::accept()
{
    // A size the limit cannot take is refused as the dialog's checks refuse
    // a number, and typed again: never replaced by the last one in silence.
    auto* box = control<QCheckBox>(this, SizeLimitCheck);
    auto* edit = control<QLineEdit>(this, SizeLimitEdit);
    bool number = false;
    const int mb = edit->text().toInt(&number);
    if (box->isChecked() && sizeLimitApplies(working_.outputFormat) && (!number || mb < 1 || mb > kMaxSizeLimitMb)) {
        showMessageBox(this, QStringLiteral("Please enter an integer between 1 and %1.").arg(kMaxSizeLimitMb),
                       QString::fromStdString(ApplicationName()), MessageButtons::Ok, MessageIcon::Warning);
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        return;
    }
    // The folder is not edited here and the letter box lives in its check box.
    OutputSettings result = working_;
    result.outputFolder = settings_.outputFolder;
    result.letterbox = control<QCheckBox>(this, LetterboxCheck)->isChecked() ? 1 : 0;
    settings_ = result;
    QDialog::accept();
}

}  // namespace quelvo
