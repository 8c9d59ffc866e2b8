// Small widgets of the main window that Qt does not have as such.
#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QStringList>

// A drop-down list that tells when its list closes (the search-type list
// moves the focus to the search box then).
class TCloseUpComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void hidePopup() override;

signals:
    void CloseUp();
};

// The lines of a text file as the hidden memo loads it: UTF-8 or UTF-16
// when the bytes start with that byte-order mark, else ANSI bytes (the
// engine's code page); lines end with CR LF, LF or CR, and a break at the
// very end starts no further line.
QStringList TextFileLines(const QByteArray& bytes);
