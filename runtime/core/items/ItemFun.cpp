// The script methods every element answers (Item::fun by code).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/items/Item.h"
#include "core/items/SoundManager.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/gbk.h"

#ifndef QEL_DEVELOPER_TEST_FILE
// The developer's test script that the method "test" runs; empty in a normal build.
#define QEL_DEVELOPER_TEST_FILE ""
#endif

namespace {

using Method = std::intptr_t (*)(Item& self, const char* args, Item* caller);

const char* orEmpty(const char* text) { return text ? text : ""; }

std::intptr_t soundCommand(Item& self, const char* args, int flags) {
    if (!g_SoundMgr) {
        if (flags == C3DSoundMgr::MEDIA_OPEN) {
            System::Print("FUN_media_file [%s] no g_SoundMgr", orEmpty(args));
        }
        return 1;
    }
    g_SoundMgr->mediaCommand(args, &self, 1, flags);
    return 1;
}

std::intptr_t randomProcedure(Item& self, const char* args) {
    static unsigned int counter = 0;
    std::vector<std::string> parts;
    StringMethod::split(args, ',', parts);
    if (parts.size() < 2) {
        System::Print("randprc err param count must >2");
        return 1;
    }
    std::srand(static_cast<unsigned int>(System::currentTimeMillis()));
    counter += 17;
    // Unsigned: rand() near RAND_MAX plus the counter must not overflow.
    const unsigned int r = static_cast<unsigned int>(std::rand()) + counter;
    const std::size_t choice = r % (parts.size() - 1) + 1;
    return self.fun(parts[0].c_str(), parts[choice].c_str(), nullptr);
}

std::intptr_t setParamTimerMethod(Item& self, const char* args) {
    PARAM values[8];
    const int count = Item::getParamByStr("ssssissi", args, values);
    if (count < 3) {
        return -1000;
    }
    if (count == 3) {
        return 1;
    }
    self.setParamTimer(values[0].text, values[1].text, values[2].text, std::atoi(orEmpty(values[3].text)),
                       count > 4 ? values[4].value : 0, count > 5 ? values[5].text : nullptr,
                       count > 6 ? values[6].text : nullptr, count > 7 ? values[7].value : 1);
    return 1;
}

std::intptr_t parentMethod(Item& self, const char* args) {
    Item* found = self.find(args, true);
    if (!found && self.getWindow()) {
        found = windowAsItem(self.getWindow())->find(args, true);
    }
    if (!found && ItemRuntime::screen) {
        found = windowAsItem(ItemRuntime::screen)->find(args, true);
    }
    if (!found) {
        System::Print("ser parent err no [%s]", orEmpty(args));
        return 1;
    }
    self.setParent(found, nullptr);
    return 1;
}

std::intptr_t developerTest(Item& self) {
    const char* file = QEL_DEVELOPER_TEST_FILE;
    if (!file[0]) {
        return 1;
    }
    int size = 0;
    char* text = StringMethod::loadTxt(file, size);
    if (text) {
        self.alert("%s", text);
        self.zml(text);
        System::deletebuf(text);
    }
    return 1;
}

const std::unordered_map<int, Method>& methods() {
    static const std::unordered_map<int, Method> table = [] {
        std::unordered_map<int, Method> map;
        auto add = [&map](std::initializer_list<const char*> names, Method method) {
            for (const char* name : names) {
                map.emplace(System::hascord(name), method);
            }
        };
        add({"tos"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            PARAM values[2];
            if (Item::getParamByStr("ss", args, values) == 2) {
                self.tos(values[0].text, values[1].text, -1);
            }
            return 1;
        });
        add({"tos_new"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            PARAM values[4];
            if (Item::getParamByStr("ssss", args, values) == 4) {
                self.tos_new(values[0].text, values[1].text, values[2].text, values[3].text, -1);
            }
            return 1;
        });
        add({"src", "setsrc"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.setSrc(args);
            return 1;
        });
        add({"setFocus", "focus"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.setFocus(StringMethod::toBoolean(args));
            return 1;
        });
        add({"timer", "settimer"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            PARAM values[4];
            const int count = Item::getParamByStr("issi", args, values);
            if (count >= 2 && count <= 4) {
                self.setTimer(values[0].value, values[1].text, count >= 3 ? values[2].text : nullptr,
                              count == 4 ? values[3].value : 1);
            }
            return 1;
        });
        add({"killtimer"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.killtimer(args);
            return 1;
        });
        add({"name", "setname", "id"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.setName(args);
            return 1;
        });
        add({"drag", "setdrag"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.setDrag(args);
            return 1;
        });
        add({"cursor", "setcursor"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.setCursor(args);
            return 1;
        });
        add({"delaydel"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.delayDel(std::atoi(orEmpty(args)));
            return 1;
        });
        add({"exit", "type"}, [](Item&, const char*, Item*) -> std::intptr_t { return 1; });
        add({"fly2"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            PARAM v[7];
            if (Item::getParamByStr("ddddddd", args, v) == 7) {
                self.fly2(v[0].value, v[1].value, v[2].value, v[3].value, v[4].value, v[5].value, v[6].value);
            }
            return 1;
        });
        add({"fly"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            PARAM v[5];
            if (Item::getParamByStr("ddddd", args, v) == 5) {
                self.fly(v[0].value, v[1].value, v[2].value, v[3].value, v[4].value);
            }
            return 1;
        });
        add({"flyto"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            PARAM v[5];
            if (Item::getParamByStr("ddddd", args, v) == 5) {
                self.fly(v[0].value, v[1].value - self.getX(), v[2].value - self.getY(), v[3].value, v[4].value);
            }
            return 1;
        });
        add({"mytmp"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            PARAM v[3];
            Item::getParamByStr("fff", args, v);
            self.alert("%f %f %f", v[0].real, v[1].real, v[2].real);
            return 1;
        });
        add({"test"}, [](Item& self, const char*, Item*) -> std::intptr_t { return developerTest(self); });
        add({"delallchild"}, [](Item& self, const char*, Item*) -> std::intptr_t {
            self.delAllChild();
            return 1;
        });
        add({"capturemouse"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.setCaptureMouse(StringMethod::toBoolean(args));
            return 1;
        });
        add({"group", "setgroup"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.setGroup(StringMethod::toBoolean(args));
            return 1;
        });
        add({"importone"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.importone(args);
            return 1;
        });
        add({"parent"}, [](Item& self, const char* args, Item*) -> std::intptr_t { return parentMethod(self, args); });
        add({"alert"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            // Script text is shown as text, never used as a format.
            self.alert("%s", orEmpty(args));
            return 1;
        });
        add({"setParamTimer"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            return setParamTimerMethod(self, args);
        });
        add({"SETSERVER"}, [](Item&, const char*, Item*) -> std::intptr_t {
            ItemSystem::SETSERVER();
            return 1;
        });
        add({"print", "printf"}, [](Item&, const char* args, Item*) -> std::intptr_t {
            System::Print("%s\n", orEmpty(args));
            return 1;
        });
        add({"threadfun"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            PARAM v[2];
            if (Item::getParamByStr("ss", args, v) != 2) {
                return -1;
            }
            if (ItemRuntime::addThreadFun) {
                ItemRuntime::addThreadFun(&self, v[0].text, v[1].text);
            }
            return 1;
        });
        add({"replaceSrc"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            PARAM v[2];
            if (Item::getParamByStr("ss", args, v) != 2) {
                return -1;
            }
            self.replaceSrc(v[0].text, v[1].text);
            return 1;
        });
        add({"snd_max_volume"}, [](Item&, const char* args, Item*) -> std::intptr_t {
            if (g_SoundMgr) {
                g_SoundMgr->setMaxVolume(static_cast<float>(std::atof(orEmpty(args))), 1);
            }
            return 1;
        });
        add({"media_max_volume"}, [](Item&, const char* args, Item*) -> std::intptr_t {
            if (g_SoundMgr) {
                g_SoundMgr->setMaxVolume(static_cast<float>(std::atof(orEmpty(args))), 0);
            }
            return 1;
        });
        add({"snd_volume"}, [](Item&, const char* args, Item*) -> std::intptr_t {
            if (g_SoundMgr) {
                g_SoundMgr->getSoundParam()->volume = static_cast<float>(std::atof(orEmpty(args)));
            }
            return 1;
        });
        add({"snd_pan"}, [](Item&, const char* args, Item*) -> std::intptr_t {
            if (g_SoundMgr) {
                g_SoundMgr->getSoundParam()->pan = static_cast<float>(std::atof(orEmpty(args)));
            }
            return 1;
        });
        add({"snd_loop"}, [](Item&, const char* args, Item*) -> std::intptr_t {
            if (g_SoundMgr) {
                g_SoundMgr->getSoundParam()->loop = std::atoi(orEmpty(args));
            }
            return 1;
        });
        add({"snd"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            if (g_SoundMgr) {
                g_SoundMgr->playSound(args, &self);
            }
            return 1;
        });
        add({"snd_stop"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            if (g_SoundMgr) {
                g_SoundMgr->stopSound(std::atoll(orEmpty(args)), &self);
            }
            return 1;
        });
        add({"media"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            return soundCommand(self, args, C3DSoundMgr::MEDIA_OPEN | C3DSoundMgr::MEDIA_PLAY);
        });
        add({"media_file"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            return soundCommand(self, args, C3DSoundMgr::MEDIA_OPEN);
        });
        add({"media_play"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            return soundCommand(self, args, C3DSoundMgr::MEDIA_PLAY);
        });
        add({"media_resume"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            return soundCommand(self, args, C3DSoundMgr::MEDIA_RESUME);
        });
        add({"media_stop"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            if (g_SoundMgr) {
                g_SoundMgr->stopMedia(std::atoll(orEmpty(args)), &self);
            }
            return 1;
        });
        add({"enablechild"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.enableChild(std::atoi(orEmpty(args)));
            return 1;
        });
        add({"enableupdate"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            if (!args) {
                return 1;
            }
            if (platform::gbkCompareNoCase(args, "visible") == 0) {
                self.enableUpdate(ItemSystem::UPDATE_WHEN_VISIBLE);
            } else {
                self.enableUpdate(StringMethod::toBoolean(args) ? ItemSystem::UPDATE_ALWAYS : ItemSystem::UPDATE_NEVER);
            }
            return 1;
        });
        add({"scroll"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.setScroll(args);
            return 1;
        });
        add({"vscroll"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.setVScroll(args);
            return 1;
        });
        add({"hscroll"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.setHScroll(args);
            return 1;
        });
        add({"randprc"}, [](Item& self, const char* args, Item*) -> std::intptr_t { return randomProcedure(self, args); });
        add({"new"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.NEW(args, nullptr, true);
            return 1;
        });
        add({"class"}, [](Item& self, const char* args, Item*) -> std::intptr_t {
            self.__addCssClass(args);
            return 1;
        });
        add({"del"}, [](Item& self, const char*, Item*) -> std::intptr_t {
            self.del();
            return 1;
        });
        return map;
    }();
    return table;
}

}  // namespace

std::intptr_t Item::fun(int code, const char* args, Item* caller) {
    std::intptr_t result = ItemScript::fun(code, args, caller);
    if (result != FUN_NOT_HANDLED) {
        return result;
    }
    result = Item2D::fun(code, args, caller);
    if (result != FUN_NOT_HANDLED) {
        return result;
    }
    const auto& table = methods();
    auto found = table.find(code);
    if (found != table.end()) {
        return found->second(*this, args, caller);
    }
    return ItemSystem::fun(code, args, caller);
}
