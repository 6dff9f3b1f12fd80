// The "Outputs" page of the global settings: the MQTT broker events are published to, the
// webhook receivers and the Prometheus endpoint.
#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TOutputsPage;
}

namespace korvane {

struct TGlobal;

class TOutputsPage : public QWidget {
  Q_OBJECT

 public:
  explicit TOutputsPage(QWidget* parent = nullptr);
  ~TOutputsPage() override;

  void Fill(const TGlobal& global);
  // Texts go back as typed: the service checks the URLs and addresses and says what is wrong.
  void Collect(TGlobal& global) const;

 private:
  void ChooseCaFile();

  std::unique_ptr<Ui::TOutputsPage> ui_;
};

}  // namespace korvane
