/*
 * Lists the computer's IPv4 network adapters in a dialog. ComputerAdapters collects the first IPv4
 * address of each adapter that is up and not loopback. Lines turns those with a usable address and
 * mask into "address  -  name" rows. The constructor puts the rows into the list, which paints
 * them through its own row delegate.
 */
#include "ethdriversform.h"

#include <QNetworkInterface>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui_ethdriversform.h"

namespace korvane {
namespace {

// Rows: the selected one grey with the highlight text colour, odd ones light grey, even
// ones in the window colours; the text 5 pixels in, centred vertically.
class TAdapterRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    // Selection wins over striping: a selected odd row is painted grey 190, not 245.
    QColor background = selected               ? QColor(190, 190, 190)
                        : index.row() % 2 == 1 ? QColor(245, 245, 245)
                                               : palette.color(QPalette::Base);
    painter->save();
    painter->fillRect(option.rect, background);
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // drawText takes a baseline, so the text's top goes to the row's middle less half the font
    // height, and the ascent is added; e.g. a row at top 100 and 20 high, with font height 14 and
    // ascent 11, gives 100 + 10 - 7 + 11 = 114.
    const int baseline = option.rect.top() + option.rect.height() / 2 -
                         option.fontMetrics.height() / 2 + option.fontMetrics.ascent();
    painter->drawText(option.rect.left() + 5, baseline, index.data().toString());
    painter->restore();
  }
};

}  // namespace

TEthDriversForm::TEthDriversForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TEthDriversForm>()) {
  ui_->setupUi(this);
  ui_->ListBox->setItemDelegate(new TAdapterRowDelegate(ui_->ListBox));
  ui_->ListBox->addItems(Lines(ComputerAdapters()));
  connect(ui_->OkButton, &QPushButton::clicked, this, &QDialog::accept);
}

TEthDriversForm::~TEthDriversForm() = default;

QStringList TEthDriversForm::Lines(const std::vector<TAdapter>& adapters) {
  QStringList lines;
  for (const TAdapter& adapter : adapters) {
    if (!adapter.Address.isEmpty() && !adapter.Mask.isEmpty() &&
        adapter.Address != QLatin1String("0.0.0.0")) {
      lines << QStringLiteral("%1  -  %2").arg(adapter.Address, adapter.Description);
    }
  }
  return lines;
}

std::vector<TEthDriversForm::TAdapter> TEthDriversForm::ComputerAdapters() {
  std::vector<TAdapter> adapters;
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    const auto flags = interface.flags();
    if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp)) {
      continue;
    }
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
        adapters.push_back(
            {interface.humanReadableName(), entry.ip().toString(), entry.netmask().toString()});
        // Only the first IPv4 entry of each adapter is kept; its further addresses get no row.
        break;
      }
    }
  }
  return adapters;
}

}  // namespace korvane
