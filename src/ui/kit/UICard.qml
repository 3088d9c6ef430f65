import QtQuick
import Vesk.Ui.Kit

// The bordered card container of the primitives; it draws exactly like VeskCard.
VeskCard {}
