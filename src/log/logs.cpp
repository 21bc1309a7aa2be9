// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/logs.h"

#include "controls/formfont.h"
#include "controls/shapedbutton.h"
#include "log/loglines.h"
#include "log/logwriter.h"
#include "pictures/pictures.h"
#include "platform/failurereport.h"
#include "platform/files.h"
#include "platform/modality.h"

#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace korvanel::log {

// Only the display text is handed on; the level, colour, image and shown text are all derived from
// that one string.
TLogRowDelegate::TLogRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TLogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    ListBox1DrawItem(painter, option, index.data(Qt::DisplayRole).toString());
}

// Every row is kItemHeight (20) pixels tall whatever its text, and the index is never read, so
// sizing rows never makes the model read or decode a line.
QSize TLogRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    Q_UNUSED(option);
    Q_UNUSED(index);
    return {1, kItemHeight};
}

void TLogRowDelegate::ListBox1DrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QString& line) const {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const QRect rect = option.rect;
    // The first character of the line picks the level and is left out of look.text.
    const LogRowLook look = logRowLook(line);

    // The clip keeps the image and an overlong text inside this row; the painter's state is
    // restored before the focus frame is drawn.
    painter->save();
    painter->setClipRect(rect);
    // The list's prepared brush, replaced by the level's colour where it has one.
    QColor brush = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    // logRowLook gives a colour to levels 0 to 5, so only lines starting with a digit 6 to 9 keep
    // the highlight brush; other selected rows show selection by the text colour alone.
    if (look.background) {
        brush = *look.background;
    }
    painter->fillRect(rect, brush);
    // look.image is level minus one: a level 0 line gets -1 and no image, and a line "3…" gets
    // image 2, drawn only if the strip yielded at least three images.
    if (look.image >= 0 && look.image < ImageList1.size()) {
        painter->drawPixmap(rect.left() + 5, rect.top() + 2, ImageList1.at(look.image));
    }
    painter->setFont(option.font);
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // The text starts 25 pixels in, to the right of the image drawn at 5 pixels, and 4 pixels
    // down.
    const QRect textBox(rect.left() + 25, rect.top() + 4, rect.width() - 25, rect.height() - 4);
    painter->drawText(textBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, look.text);
    painter->restore();

    // The focus frame gets the row's actual fill as its background, so a style that contrasts with
    // it matches the colour painted above.
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.backgroundColor = brush;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

TLogViewer::TLogViewer(const QString& logFileName, LogWriter& writer, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      m_logFileName(logFileName),
      m_writer(writer) {
    setObjectName(QStringLiteral("LogViewer"));
    // Closing deletes the window, and deleting it empties any QPointer to it, such as the
    // reference openLogViewer keeps.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Журнал событий"));
    setFont(controls::formFont());
    setMinimumSize(kMinimumClientSize);
    resize(kClientSize);

    m_model = new LogLinesModel(this);
    m_delegate = new TLogRowDelegate(this);
    ListBox1 = new QListView(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // With uniform sizes the view takes one row's size for all, so even millions of rows are laid
    // out without asking each one.
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(m_delegate);
    ListBox1->setModel(m_model);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox1->setTextElideMode(Qt::ElideNone);
    ListBox1->setFocus();

    Button1 = new controls::TShapedButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setCaption(QStringLiteral("Очистить"));
    controls::applyCommonLook(Button1);
    Button1->setColor_HotTrack(controls::clRed);
    Button1->setRounding(0);
    Button1->setModalResult(controls::mrNone);
    Button1->setButtonFont(controls::formFont(11, true));
    Button1->setFontColor(controls::clMaroon);
    connect(Button1, &controls::TShapedButton::clicked, this, &TLogViewer::ShapedButton2Click);

    // The viewer belongs to the application: it goes when the application ends, even
    // while it is still open.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [this] { delete this; });
    }
    // FormCreate needs both the delegate and the model, so it runs after they are made and before
    // the first layout.
    FormCreate();
    layoutControls();
    // The window is centred on the primary screen first; openLogViewer may move it again beside a
    // dialog.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TLogViewer::~TLogViewer() = default;

void TLogViewer::FormCreate() {
    QList<QPixmap> images;
    const QImage strip(pictures::path(QStringLiteral("LgItems")));
    for (const QImage& image : pictures::sliceStrip(strip, 16, pictures::kFuchsia)) {
        images << QPixmap::fromImage(image);
    }
    // The images are cut from the strip in order, image i serving lines of level i + 1.
    m_delegate->setImages(std::move(images));
    m_model->loadFile(m_logFileName);
}

void TLogViewer::layoutControls() {
    // ListBox1 follows all four sides, Button1 the right and bottom ones.
    ListBox1->setGeometry(3, 4, width() - 7, height() - 40);
    Button1->setGeometry(width() - 91, height() - 30, 87, 25);
}

void TLogViewer::AddLine(const QString& line) {
    m_model->appendText(line);
}

// The list is emptied only after the file is, so when truncating fails the list still matches the
// file; the failure goes to the writer's message boxes.
void TLogViewer::ShapedButton2Click() {
    QString error;
    if (!m_writer.clear(&error)) {
        platform::tellFailure(m_writer.boxes(), error, this);
        return;
    }
    m_model->clear();
}

void TLogViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControls();
}

QPoint placeBeside(const QRect& avoid, const QRect& keepClear, const QSize& size,
                   const QRect& area) {
    // Four spots are tried, left, right, above and below avoid, each centred on it along the other
    // axis.
    const int middleX = avoid.center().x() - size.width() / 2;
    const int middleY = avoid.center().y() - size.height() / 2;
    const QPoint candidates[] = {{avoid.left() - size.width(), middleY},
                                 {avoid.right() + 1, middleY},
                                 {middleX, avoid.top() - size.height()},
                                 {middleX, avoid.bottom() + 1}};
    // The overlap is counted in qint64, since width times height of two large rectangles can
    // exceed an int.
    auto overlap = [](const QRect& a, const QRect& b) {
        const QRect covered = a.intersected(b);
        return covered.isEmpty() ? qint64(0) : qint64(covered.width()) * covered.height();
    };
    QPoint best;
    std::pair<qint64, qint64> bestCost{-1, -1};
    for (QPoint at : candidates) {
        // The max keeps the upper bound at or above the lower one, as std::clamp requires, when
        // the window is wider or taller than the area; it is then pinned to the area's left or top
        // edge.
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(),
                           std::max(area.top(), area.bottom() + 1 - size.height())));
        const QRect placed(at, size);
        // Where the screen is too small to keep the whole dialog clear, its buttons come first.
        const std::pair<qint64, qint64> cost{overlap(placed, keepClear), overlap(placed, avoid)};
        // Pairs compare keepClear overlap first, then avoid overlap; the strict less keeps the
        // earliest of equal spots. Example: avoid from (100, 100) to (299, 199), size 150 × 80,
        // area 1000 × 800: the left spot, clamped to x 0, covers 50 × 80 of avoid, so the right
        // spot (300, 110), covering none, wins.
        if (bestCost.first < 0 || cost < bestCost) {
            best = at;
            bestCost = cost;
        }
    }
    return best;
}

namespace {

// The buttons that end a dialog ("Принять", "Отмена", "OK"), in global coordinates; the whole
// dialog when it has none.
QRect closingButtons(const QDialog& dialog) {
    QRect buttons;
    for (const controls::TShapedButton* button : dialog.findChildren<controls::TShapedButton*>()) {
        // Only buttons with a modal result whose own window is this dialog count; buttons inside
        // nested windows are left out.
        if (button->ModalResult() != controls::mrNone && button->window() == &dialog) {
            buttons |= QRect(button->mapToGlobal(QPoint()), button->size());
        }
    }
    return buttons.isEmpty() ? dialog.frameGeometry() : buttons;
}

}  // namespace

TLogViewer* openLogViewer(const QString& logFileName, LogWriter& writer,
                          QPointer<TLogViewer>& reference) {
    // A viewer that exists but is hidden does not block: a new one is made and the reference moves
    // to it.
    if ((reference && reference->isVisible()) ||
        platform::fileKind(logFileName) != platform::FileKind::Regular) {
        return nullptr;
    }
    auto* viewer = new TLogViewer(logFileName, writer);
    reference = viewer;
    // The viewer stays on top. Opened from a dialog ("Просмотр журнала" in the settings) it
    // comes up beside that dialog, so that it never hides the dialog's buttons.
    if (const QDialog* dialog = platform::currentModalDialog(); dialog && dialog->isVisible()) {
        if (const QScreen* screen = dialog->screen()) {
            // Not shown yet, the viewer has no frame: count it as large as the dialog's.
            const QSize frame = viewer->size() + dialog->frameGeometry().size() - dialog->size();
            viewer->move(placeBeside(dialog->frameGeometry(), closingButtons(*dialog), frame,
                                     screen->availableGeometry()));
        }
    }
    // The sink holds a QPointer, so once the viewer is gone lines written later are dropped rather
    // than sent to a deleted widget.
    writer.setViewerSink([shown = QPointer<TLogViewer>(viewer)](const QString& line) {
        if (shown) {
            shown->AddLine(line);
        }
    });
    // Shown only after any move, so the window first appears at its final place.
    viewer->show();
    return viewer;
}

}  // namespace korvanel::log
