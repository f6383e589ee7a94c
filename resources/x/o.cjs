/* The program's skin: a calm, light look with clear groups. */
QWidget#Form1 {
    background: #f4f5f7;
}
QGroupBox {
    border: 1px solid #c9cdd3;
    border-radius: 6px;
    margin-top: 1.2em;
    padding: 6px 6px 4px 6px;
    background: #fbfbfc;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 10px;
    padding: 0 4px;
    color: #2d3440;
    font-weight: bold;
}
QGroupBox#Frame7 {
    border: none;
    margin-top: 0;
    padding: 0;
    background: transparent;
}
QPushButton {
    padding: 5px 12px;
    border: 1px solid #aab1bb;
    border-radius: 4px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e8eaee);
}
QPushButton:hover { border-color: #6d7a8c; }
QPushButton:pressed { background: #dde1e7; }
QPushButton:disabled { color: #9aa1ab; border-color: #d0d4d9; }
QPushButton#PushButton2 {
    font-weight: bold;
    border-color: #4a5a70;
}
QProgressBar {
    border: 1px solid #aab1bb;
    border-radius: 4px;
    background: #ffffff;
    text-align: center;
    min-height: 22px;
}
QProgressBar::chunk { background: #8fb3de; border-radius: 3px; }
QLabel#Creator, QLabel#Picture2 {
    background: #ffffff;
    border: 1px solid #c9cdd3;
}
