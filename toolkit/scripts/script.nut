// The instrument's panel: one still picture over the toolkit, no controls.

imgBackground := null
screen := null  // the Image the editor shows
p := null       // the Painter on screen
x := 0
y := 0
w := 0
h := 0

function init() {
    ::imgBackground = Image(embed "panel.png")
    ::screen = Image(Image.RGB24, ::imgBackground.width, ::imgBackground.height)
    ::p = Painter(::screen)
    ::x = 0
    ::y = 0
    ::w = ::imgBackground.width
    ::h = ::imgBackground.height
    ::mainWidget = ImageWidget(null, ::imgBackground)
    ::mainWidget.setGeometry(0, 0, ::imgBackground.width, ::imgBackground.height)
}

// Nothing on the panel shows a parameter.
function updateParams() {
}
