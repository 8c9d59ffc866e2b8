// The catalogue's main window.
//
// Created as the application's main window; its creation opens the
// catalogue and its showing loads the handheld export. Closing it ends the
// program.
#pragma once

#include <QWidget>

class TfrmReelbookMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 871;
    static constexpr int kClientHeight = 527;

    explicit TfrmReelbookMain(QWidget* parent = nullptr);
    ~TfrmReelbookMain() override;

    // True during the HTML export and from the start of the import.
    bool boolExportAll = false;

public slots:
    void FormCreate();
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};
