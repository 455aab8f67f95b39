// A panel that holds every widget class of the toolkit, bound to the
// instrument's parameters where a widget shows one (volume, tone, mode,
// drive), with tooltips, cached and static content, a preset store, menus
// with submenus and actions, widgets made and destroyed while it runs, and
// polling. The event fuzzer drives it.

screen := null
p := null
presets := null
flash := null
pane := null
spawned := null

function handleImage(w_, h_, rgb) {
    var img = Image(Image.ARGB32, w_, h_)
    var q = Painter(img)
    q.setColor(Color(rgb, 255))
    q.rect(0, 0, w_, h_)
    q.fill()
    return img
}

function place(widget, x_, y_, w_, h_, tip) {
    widget.setGeometry(x_, y_, w_, h_)
    if (tip != null)
        widget.setTooltip(tip)
    return widget
}

function slider(kind, x_, y_, w_, h_, param) {
    var s = place(kind(::mainWidget, handleImage(w_ < h_ ? w_ : 10, w_ < h_ ? 10 : h_, 0x88AACC)), x_, y_, w_, h_, param)
    s.bindParam(param)
    s.editLabel = place(EditLabel(::mainWidget, ""), x_, y_ + h_ + 2, 50, 14, null)
    return s
}

// The menu of the "menu" button: plain items, a submenu two levels deep, and
// actions that change the panel.
function openMenu(button) {
    var items = [
        "plain",
        {text = "more", items = ["x", {text = "deeper", items = [{text = "flash", action = function(item) { ::flash.flash("from the menu") }}]}]},
        {text = "spawn", action = function(item) { spawn() }},
        {text = "drop spawned", action = function(item) { if (::spawned != null) { ::spawned.destroyLater(); ::spawned = null } }},
        {text = "shade", action = function(item) { ::pane.shade = ::pane.shade > 0 ? 0.0 : 0.5; ::pane.update() }},
        {text = "save", action = function(item) { savePreset() }}
    ]
    var m = Menu(::mainWidget, items, null)
    m.popup(button.x, button.y + button.h)
    m.onClick = function(menu, i) { ::flash.flash("item " + i) }
}

// A widget made while the panel runs, which polls until it goes again.
class Spawned extends ToggleButton {
    ticks = 0
    function tick() {
        ticks++
        update()
    }
}

function spawn() {
    if (::spawned != null)
        return
    ::spawned = place(Spawned(::mainWidget), 300, 200, 40, 20, "spawned")
    ::spawned.setText("new")
    ::spawned.enablePoll()
    executeLater(function() { ::flash.flash("spawned") })
}

function savePreset() {
    if (::presets == null)
        return
    ::presets.savePreset("User/Saved", saveState())
    ::presetCombo.refresh()
}

presetCombo := null

function init() {
    ::screen = Image(Image.RGB24, 478, 235)
    ::p = Painter(::screen)
    var background = handleImage(478, 235, 0x202830)
    ::mainWidget = ImageWidget(null, background)
    ::mainWidget.setGeometry(0, 0, 478, 235)

    place(Label(::mainWidget, "Every widget"), 4, 2, 120, 14, "a label")
    place(TPLabel(::mainWidget, "tp"), 130, 2, 40, 14, null)
    place(TPLabel2(::mainWidget, "tp2"), 175, 2, 40, 14, null)
    var edit = place(EditLabel(::mainWidget, "edit me"), 220, 2, 80, 14, "type here")
    edit.isCached = true

    slider(Slider, 10, 24, 14, 90, "volume")
    slider(TVSlider, 40, 24, 14, 90, "tone")
    slider(HSlider, 70, 24, 100, 14, "drive")
    slider(HTVSlider, 70, 60, 100, 14, "mode")

    var box = place(ValueBox(::mainWidget, null), 180, 24, 50, 18, "value box")
    box.bindParam("tone")
    var hbox = place(HValueBox(::mainWidget, handleImage(8, 8, 0xCC8844)), 240, 24, 50, 18, "h value box")
    hbox.bindParam("drive")
    hbox.isStaticContent = true

    var button = place(Button(::mainWidget), 180, 50, 50, 18, "menu")
    button.setText("menu")
    button.onClick = openMenu
    var toggle = place(ToggleButton(::mainWidget), 240, 50, 50, 18, "toggle")
    toggle.setText("on/off")
    toggle.bindParam("mode")
    var theme = place(ThemeButton(::mainWidget, handleImage(8, 8, 0x336699), handleImage(8, 8, 0x993366), Color(0xFFFF00, 255)),
                      300, 50, 60, 18, "theme")
    theme.setText("theme")
    theme.onClick = function(b) { spawn() }

    var combo = place(ComboBox(::mainWidget, ComboBox.DIRECTION_DOWN), 180, 76, 80, 18, "combo")
    foreach (t in ["one", "two", "three", "four"])
        combo.addItem(t)
    combo.bindParam("mode")
    var upCombo = place(ComboBox(::mainWidget, ComboBox.DIRECTION_UP), 270, 200, 80, 18, null)
    upCombo.addItem("up")
    upCombo.addItem("down")

    // The preset store, empty archive, folders below the fuzzer's root.
    var archive = cairo_byteptr_create(0)
    autodelete(archive, "byteptr")
    ::presets = PluginPresets("Panel", archive, 0)
    ::presetCombo = place(PresetCombo(::mainWidget, ::presets, ComboBox.DIRECTION_DOWN), 270, 76, 120, 18, "presets")
    ::presetCombo.onSelect = function(c) {
        var name = c.currentPresetName()
        var data = c.isUserPreset(c.currentItem) ? ::presets.loadUserPreset(name) : ::presets.loadSystemPreset(name)
        if (data != null)
            loadState(data)
    }
    var previous = place(PresetButton(::mainWidget), 395, 76, 18, 18, "previous")
    previous.setCombo(::presetCombo, -1)
    var next = place(PresetButton(::mainWidget), 415, 76, 18, 18, "next")
    next.setCombo(::presetCombo, 1)
    var save = place(Button(::mainWidget), 440, 76, 34, 18, "save")
    save.setText("save")
    save.onClick = function(b) { savePreset() }

    // A menu and a combo box's own menu open from the start.
    place(ComboBoxMenu(::mainWidget, upCombo), 270, 150, 80, 40, null)
    var tooltip = TooltipWidget(::mainWidget)
    tooltip.setGeometry(400, 200, 60, 20)

    ::flash = place(PresetFlash(::mainWidget, "ready"), 180, 110, 200, 20, null)
    ::pane = GlassPane(::mainWidget)
    ::pane.setGeometry(400, 110, 70, 60)
    ::pane.onClick = function(g) { ::flash.flash("pane") }

    place(ImageWidget(::mainWidget, handleImage(20, 20, 0x55AA55)), 440, 2, 20, 20, "image")
    var plain = place(Widget(::mainWidget), 10, 150, 150, 80, "plain")
    plain.isCached = true
    place(Label(plain, "inside"), 4, 4, 60, 14, "nested")
    var inner = slider(Slider, 100, 150, 14, 60, "volume")
    inner.isCached = true
}

function updateParams() {
    foreach (child in ::mainWidget.children)
        child.update()
}
