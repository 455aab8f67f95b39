ardour {
  ["type"] = "dsp",
  name = "Zelvane Chord Keys",
  category = "Utility",
  license = "MIT",
  author = "Zelvane tests",
  description = [[Plays a C major chord into the track while its Gate control is on,
as a player on a keyboard would: note-ons when the gate opens, note-offs when it closes.]]
}

function dsp_ioconfig ()
  return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_params ()
  return { { ["type"] = "input", name = "Gate", min = 0, max = 1, default = 0, toggled = true } }
end

local down = false
local chord = { 60, 64, 67 }

function dsp_run (_, _, n_samples)
  local gate = CtrlPorts:array()[1] > 0
  local n = 0
  for _, event in pairs (midiin) do
    n = n + 1
    midiout[n] = event
  end
  if gate ~= down then
    down = gate
    for _, note in ipairs (chord) do
      n = n + 1
      midiout[n] = { time = 1, data = gate and { 0x90, note, 100 } or { 0x80, note, 0 } }
    end
  end
end
