-- Session script for ardour7-lua: ardour7-lua korvel_play_note.lua SESSION_DIR TAKE_WAV
-- Makes a session on the dummy backend with a MIDI track holding Korvel (VST3, strict
-- I/O), a note source before it and a recorder after it (the two "Korvel Test" DSP
-- scripts, found in the user's Ardour script folder), then plays note 36 and writes
-- what Korvel sent to TAKE_WAV (16-bit stereo). The plug-in loads its kit in the
-- background, so a silent take is tried again, for up to forty seconds.
local session_dir, take_path = arg[1], arg[2]

local function check (condition, message)
    if not condition then error (message, 0) end
end

local function korvel_info ()
    for p in ARDOUR.LuaAPI.list_plugins ():iter () do
        if p.name == "Korvel" and p.type == ARDOUR.PluginType.VST3 then return p end
    end
    return nil
end

local function add_script (track, name, index)
    local proc = ARDOUR.LuaAPI.new_luaproc (Session, name)
    check (not proc:isnil (), "Ardour has no DSP script named " .. name)
    check (track:add_processor_by_index (proc, index, nil, true) == 0, "cannot add " .. name .. " to the track")
    return proc
end

local function write_wav (path, left, right, frames, rate)
    local f = assert (io.open (path, "wb"))
    local bytes = frames * 4
    f:write (string.pack ("<c4I4c4c4I4I2I2I4I4I2I2c4I4", "RIFF", 36 + bytes, "WAVE", "fmt ", 16, 1, 2,
                          rate, rate * 4, 4, 16, "data", bytes))
    local parts = {}
    for i = 1, frames do
        local l = math.max (-32768, math.min (32767, math.floor (left[i] * 32767 + 0.5)))
        local r = math.max (-32768, math.min (32767, math.floor (right[i] * 32767 + 0.5)))
        parts[#parts + 1] = string.pack ("<i2i2", l, r)
        if #parts == 4096 then f:write (table.concat (parts)); parts = {} end
    end
    f:write (table.concat (parts))
    f:close ()
end

local function run ()
    check (not AudioEngine:set_backend ("None (Dummy)", "", ""):isnil (), "no dummy audio backend")
    check (create_session (session_dir, "korvel", 48000), "cannot create a session in " .. session_dir)
    local info = korvel_info ()
    check (info, "Ardour does not list a VST3 plug-in named Korvel")
    print ("ok: Ardour lists Korvel as a VST3 plug-in from " .. info.path)

    local midi = ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1)
    local stereo = ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2)
    local tracks = Session:new_midi_track (midi, stereo, true, info, nil, nil, 1, "Drums",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    check (tracks:size () == 1, "could not create a MIDI track with Korvel")
    local track = tracks:front ()
    local note = add_script (track, "Korvel Test Note", 0)
    local recorder = add_script (track, "Korvel Test Capture", 2)
    local shmem = recorder:to_insert ():plugin (0):to_luaproc ():shmem ()
    local rate = Session:nominal_sample_rate ()

    local deadline = os.time () + 40
    local attempt = 0
    while true do
        attempt = attempt + 1
        ARDOUR.LuaAPI.set_processor_param (recorder, 0, 1)
        ARDOUR.LuaAPI.usleep (700000)
        ARDOUR.LuaAPI.set_processor_param (note, 0, 1)
        ARDOUR.LuaAPI.usleep (1800000)
        ARDOUR.LuaAPI.set_processor_param (note, 0, 0)
        local frames = shmem:atomic_get_int (0)
        local capacity = 4 * rate
        local left = shmem:to_float (1):array ()
        local right = shmem:to_float (1 + capacity):array ()
        local peak = 0
        for i = 1, frames do peak = math.max (peak, math.abs (left[i])) end
        if peak > 1e-3 or os.time () > deadline then
            check (frames > rate, "the recorder kept only " .. frames .. " frames")
            write_wav (take_path, left, right, frames, rate)
            print ("ok: recorded " .. frames .. " frames after attempt " .. attempt .. ", peak " .. peak)
            break
        end
        ARDOUR.LuaAPI.set_processor_param (recorder, 0, 0)
        ARDOUR.LuaAPI.usleep (100000)
    end
end

local ok, err = pcall (run)
if Session then close_session () end
if not ok then
    print ("FAIL: " .. tostring (err))
    os.exit (1)
end
os.exit (0)
