-- Logs in to a board's console, runs a few commands and checks their answers.
--
-- In a window: open the port, then Script > Run Script... and pick this file.
-- Unattended, on a test rack or in CI, with the exit status telling how it went:
--
--     tarnwick --run docs/login.lua -b 115200 /dev/ttyUSB0
--
-- Exit status: 0 when every answer is right, 10 when the login fails, 11 when an answer is
-- wrong, 12 when the board stops answering (and 2 for a mistake in this file, 3 when the
-- port does not open).

local user, password = "root", "root"
local prompt = "[#$] $" -- the shell's prompt, at the end of what came

-- Wake the console: an Enter brings the login prompt back.
port.send("\r")
if not port.expect("login: ", 5000) then
    print("no login prompt")
    exit(10)
end
port.send(user .. "\r")
if port.expect("[Pp]assword: ", 5000) then
    port.send(password .. "\r")
end
if not port.expect(prompt, 10000) then
    print("login failed")
    exit(10)
end

-- Runs a command and gives back the lines it printed: what came between the echo of the
-- command line and the line of the next prompt.
local function run(command)
    port.send(command .. "\r")
    local _, output = port.expect("(?s)^(.*?)" .. prompt, 10000)
    if not output then
        print(command .. ": the prompt did not come back")
        exit(12)
    end
    return (output:gsub("^[^\n]*\n", "", 1):gsub("[^\n]*$", ""))
end

-- Each command, and the pattern (Lua's own) its answer must hold.
local checks = {
    {"uname -s", "Linux"},
    {"echo $((6 * 7))", "^42\r?\n$"},
    {"test -d /proc && echo yes", "yes"},
}
for _, check in ipairs(checks) do
    local command, wanted = check[1], check[2]
    local answer = run(command)
    if not answer:find(wanted) then
        print(command .. ": wrong answer: " .. answer:gsub("%s+$", ""))
        exit(11)
    end
    print(command .. ": ok")
end

port.send("exit\r")
print("all answers right")
