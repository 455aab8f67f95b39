-- Drives the instrument in a headless Ardour session on the dummy backend.
-- ZELVANE_PHASE "create": new session, MIDI track with the instrument, a note,
-- save. "reload": open the saved session, a note, save a snapshot.
-- Prints one "RESULT <name> <value>" line per check.
local phase = os.getenv("ZELVANE_PHASE")
local dir = os.getenv("ZELVANE_SESSION_DIR")
local pluginName = os.getenv("ZELVANE_PLUGIN_NAME")

local function result(name, value) print(string.format("RESULT %s %s", name, tostring(value))) end

ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Silence")
backend:set_sample_rate(48000)
backend:set_buffer_size(1024)
assert(AudioEngine:start(false) == 0, "engine did not start")

local session
if phase == "create" then
  session = create_session(dir, "session", 48000)
else
  session = load_session(dir, "session")
end
result("session", session and "ok" or "missing")
if not session then return end

local track
if phase == "create" then
  local info
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.type == ARDOUR.PluginType.LXVST and p.name == pluginName then info = p end
  end
  result("found", info and "ok" or "missing")
  if not info then return end
  local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Piano",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  track = tracks:front()
else
  track = Session:route_by_name("Piano")
end
if track:isnil() then
  result("track", "missing")
  return
end

local insert = track:nth_plugin(0):to_insert()
local loaded = not insert:isnil() and insert:plugin(0):name() == pluginName
result("loaded", loaded and "ok" or "missing")
if not loaded then return end
result("unique-id", insert:plugin(0):unique_id())

-- The loudest audio channel of the track's meter (the MIDI channel comes first).
local function level()
  local meter = track:peak_meter()
  local loudest = -math.huge
  for channel = 1, 2 do
    local l = meter:meter_level(channel, ARDOUR.MeterType.MeterPeak)
    if l > loudest then loudest = l end
  end
  return loudest
end

local function send(bytes)
  local parser = ARDOUR.RawMidiParser()
  for _, b in ipairs(bytes) do
    if parser:process_byte(b) then
      insert:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(), parser:midi_buffer())
    end
  end
end

ARDOUR.LuaAPI.usleep(300000)
local before = level()
send({0x90, 60, 112})
local after = before
for _ = 1, 20 do
  ARDOUR.LuaAPI.usleep(50000)
  local l = level()
  if l > after then after = l end
end
send({0x80, 60, 0})
result("level-before", string.format("%.1f", before))
result("level-after", string.format("%.1f", after))
result("level-rise", (after > before + 20 and after > -60) and "ok" or "none")

if phase == "create" then
  Session:save_state("", false, false, false, false, false)
else
  Session:save_state("reloaded", false, false, false, false, false)
end
result("saved", "ok")
close_session()
result("closed", "ok")
