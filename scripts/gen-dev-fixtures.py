#!/usr/bin/env python3
"""Generates the development backend's catalogue fixtures (tools/dev-backend/fixtures).

Deterministic: the same run gives the same files, so the output is committed with this
script. Records are written one JSON object per line (*.jsonl) beside a tab-separated index
(*.tsv) of the fields the server filters on, so the server can answer by joining stored
record texts without re-encoding them. URLs carry the placeholder {{BASE}}, which the server
replaces with its own address; {{DATE:+N}} becomes "now plus N minutes" in the football
date form.

Usage: python3 scripts/gen-dev-fixtures.py [output-dir]

The audio fixtures (audio/) were made once with GStreamer and are committed as they are:
  gst-launch-1.0 audiotestsrc wave=sine freq=440 num-buffers=431 samplesperbuffer=1024 !
    audio/x-raw,rate=44100,channels=2 ! audioconvert !
    lamemp3enc target=bitrate bitrate=64 cbr=true ! audio/mpeg,rate=44100 ! filesink location=loop.mp3
  (the same with freq=523 and voaacenc bitrate=64000 ! audio/mpeg,stream-format=adts for loop.aac)
  gst-launch-1.0 audiotestsrc wave=sine freq=660 num-buffers=517 samplesperbuffer=1024 !
    audio/x-raw,rate=44100,channels=2 ! audioconvert ! voaacenc bitrate=64000 ! aacparse !
    hls.audio hlssink2 name=hls target-duration=2 max-files=0 playlist-length=0
    location=seg%d.ts playlist-location=vod.m3u8          (in audio/hls/)
"""
import json
import os
import random
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tools", "dev-backend", "fixtures")
BASE = "{{BASE}}"
rng = random.Random(20240611)


def dumps(v):
    return json.dumps(v, ensure_ascii=False, separators=(",", ":"))


def write_text(rel, text):
    path = os.path.join(OUT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_json(rel, value):
    write_text(rel, json.dumps(value, ensure_ascii=False, indent=1) + "\n")


def slugify(text):
    out = []
    for ch in text.lower():
        ch = {"ä": "ae", "ö": "oe", "ü": "ue", "ß": "ss", "é": "e", "ç": "c", "ñ": "n",
              "ø": "o", "å": "a", "ł": "l", "ó": "o", "ã": "a"}.get(ch, ch)
        out.append(ch if ch.isalnum() else "-")
    return "-".join(p for p in "".join(out).split("-") if p)


# ---------------------------------------------------------------------------- tags
COUNTRIES = [("Deutschland", "GERMANY", "Europa"), ("Österreich", "AUSTRIA", "Europa"),
             ("Schweiz", "SWITZERLAND", "Europa"), ("France", "FRANCE", "Europa"),
             ("España", "SPAIN", "Europa"), ("Italia", "ITALY", "Europa"),
             ("Polska", "POLAND", "Europa"), ("Danmark", "DENMARK", "Europa"),
             ("Sverige", "SWEDEN", "Europa"), ("Portugal", "PORTUGAL", "Europa"),
             ("United Kingdom", "UNITED_KINGDOM", "Europa"), ("USA", "USA", "Nordamerika")]
# name, system name, country system name, latitude, longitude, region
CITIES = [("Berlin", "BERLIN", "GERMANY", 52.52, 13.40, "Berlin"),
          ("Hamburg", "HAMBURG", "GERMANY", 53.55, 9.99, "Hamburg"),
          ("München", "MUNICH", "GERMANY", 48.14, 11.58, "Bayern"),
          ("Köln", "COLOGNE", "GERMANY", 50.94, 6.96, "Nordrhein-Westfalen"),
          ("Frankfurt", "FRANKFURT", "GERMANY", 50.11, 8.68, "Hessen"),
          ("Stuttgart", "STUTTGART", "GERMANY", 48.78, 9.18, "Baden-Württemberg"),
          ("Leipzig", "LEIPZIG", "GERMANY", 51.34, 12.37, "Sachsen"),
          ("Wien", "VIENNA", "AUSTRIA", 48.21, 16.37, "Wien"),
          ("Zürich", "ZURICH", "SWITZERLAND", 47.37, 8.54, "Zürich"),
          ("Paris", "PARIS", "FRANCE", 48.86, 2.35, "Île-de-France"),
          ("Madrid", "MADRID", "SPAIN", 40.42, -3.70, "Madrid"),
          ("Roma", "ROME", "ITALY", 41.90, 12.50, "Lazio"),
          ("Warszawa", "WARSAW", "POLAND", 52.23, 21.01, "Mazowieckie"),
          ("København", "COPENHAGEN", "DENMARK", 55.68, 12.57, "Hovedstaden"),
          ("Stockholm", "STOCKHOLM", "SWEDEN", 59.33, 18.07, "Stockholm"),
          ("Lisboa", "LISBON", "PORTUGAL", 38.72, -9.14, "Lisboa"),
          ("London", "LONDON", "UNITED_KINGDOM", 51.51, -0.13, "England"),
          ("New York", "NEW_YORK", "USA", 40.71, -74.01, "New York")]
LANGUAGES = [("Deutsch", "GERMAN"), ("English", "ENGLISH"), ("Français", "FRENCH"),
             ("Español", "SPANISH"), ("Italiano", "ITALIAN"), ("Polski", "POLISH"),
             ("Dansk", "DANISH"), ("Svenska", "SWEDISH"), ("Português", "PORTUGUESE")]
COUNTRY_LANGUAGE = {"GERMANY": "GERMAN", "AUSTRIA": "GERMAN", "SWITZERLAND": "GERMAN",
                    "FRANCE": "FRENCH", "SPAIN": "SPANISH", "ITALY": "ITALIAN",
                    "POLAND": "POLISH", "DENMARK": "DANISH", "SWEDEN": "SWEDISH",
                    "PORTUGAL": "PORTUGUESE", "UNITED_KINGDOM": "ENGLISH", "USA": "ENGLISH"}
GENRES = [("Pop", "POP"), ("Rock", "ROCK"), ("Jazz", "JAZZ"), ("Klassik", "CLASSICAL"),
          ("Electronic", "ELECTRONIC"), ("Hip Hop", "HIP_HOP"), ("Schlager", "SCHLAGER"),
          ("Oldies", "OLDIES"), ("80er", "80S"), ("90er", "90S"), ("Country", "COUNTRY"),
          ("Metal", "METAL"), ("Indie", "INDIE"), ("Soul", "SOUL"), ("Reggae", "REGGAE"),
          ("Chillout", "CHILLOUT")]
TOPICS = [("Nachrichten", "NEWS"), ("Sport", "SPORTS"), ("Comedy", "COMEDY"), ("Talk", "TALK"),
          ("Kinder", "KIDS"), ("Charts", "CHARTS"), ("Lokales", "LOCAL"), ("Kultur", "CULTURE")]
# category name, system name, sub-categories
CATEGORIES = [("Comedy", "CATEGORY_COMEDY", [("Stand-up", "CATEGORY_STAND_UP")]),
              ("True Crime", "CATEGORY_TRUE_CRIME", [("Cold Cases", "CATEGORY_COLD_CASES")]),
              ("Nachrichten", "CATEGORY_NEWS", [("Politik", "CATEGORY_POLITICS"),
                                                ("Wirtschaft", "CATEGORY_BUSINESS")]),
              ("Wissen", "CATEGORY_SCIENCE", None),
              ("Geschichte", "CATEGORY_HISTORY", None),
              ("Sport", "CATEGORY_SPORTS", [("Fußball", "CATEGORY_FOOTBALL")]),
              ("Gesellschaft", "CATEGORY_SOCIETY_CULTURE", None),
              ("Kinder & Familie", "CATEGORY_KIDS_FAMILY", None),
              ("Musik", "CATEGORY_MUSIC", None),
              ("Gesundheit", "CATEGORY_HEALTH_FITNESS", None)]


def tag(name, system):
    return {"name": name, "systemName": system}


# ---------------------------------------------------------------------------- songs
ARTISTS = ["The Lanterns", "Mira Falk", "Velvet Orbit", "Jonas Brandt", "Nordlicht",
           "Ada Sommer", "Paper Harbor", "Los Caminos", "Elin Berg", "Kasimir",
           "Blue Meridian", "Sophie Hale", "Tom & The Tides", "Lumen", "Rosa Vidal"]
TITLES = ["Golden Hour", "Midnight Train", "Paper Planes", "Sommerregen", "Electric Blue",
          "Home Again", "Neon Nights", "Stadt im Nebel", "Wildfire", "Slow Motion",
          "Northern Lights", "Back to You", "Ocean Drive", "Letzter Tanz", "Satellite",
          "Running Late", "Kaleidoscope", "Heartbeat", "Glasshouse", "Open Roads"]
SONGS = []
for i in range(60):
    SONGS.append((ARTISTS[i % len(ARTISTS)], TITLES[(i * 7) % len(TITLES)]))

# ---------------------------------------------------------------------------- stations
PREFIXES = ["Radio", "Welle", "Sender", "Funk", "FM", "Star", "City", "Beat", "Klang", "Wave"]
WORDS = ["Nordwelle", "Alpenklang", "Spreeblick", "Hafenfunk", "Rheinfeuer", "Isarwelle",
         "Sonnenstrahl", "Mondschein", "Sternfahrt", "Lichtblick", "Morgenrot", "Abendwind",
         "Küstenfunk", "Bergland", "Stadtpuls", "Wolkenlos", "Horizont", "Taktgeber",
         "Tonleiter", "Klangwerk", "Zeitgeist", "Funkturm", "Seeblick", "Waldhorn", "Feuerwerk",
         "Nachtflug", "Blaulicht", "Goldklang", "Silberwelle", "Brückenfunk", "Marktplatz",
         "Kanalwelle", "Lindenfunk", "Eichenwelle", "Südwind", "Nordstern", "Westend",
         "Ostwind", "Polarstern", "Rosengarten", "Donauwelle", "Elbklang", "Mainfunk",
         "Neckarwelle", "Weserfunk", "Oderwelle", "Saarklang", "Moselwelle", "Ruhrpuls"]
SUFFIXES = ["", " 80er", " Classic Rock", " Jazz Lounge", " Chillout", " Schlager",
            " Hits", " News", " Kids", " Deluxe", " Party", " Lounge"]
SUFFIX_GENRES = {" 80er": "80S", " Classic Rock": "ROCK", " Jazz Lounge": "JAZZ",
                 " Chillout": "CHILLOUT", " Schlager": "SCHLAGER", " Hits": "POP",
                 " Party": "ELECTRONIC", " Lounge": "CHILLOUT"}
SUFFIX_TOPICS = {" News": "NEWS", " Kids": "KIDS", " Hits": "CHARTS"}

GENRE_NAME = dict((s, n) for n, s in GENRES)
TOPIC_NAME = dict((s, n) for n, s in TOPICS)
COUNTRY_BY_SYS = dict((s, (n, c)) for n, s, c in COUNTRIES)
LANG_NAME = dict((s, n) for n, s in LANGUAGES)
CITY_BY_SYS = dict((c[1], c) for c in CITIES)

stations = []
used_ids = set()
family_index = 0
while len(stations) < 320:
    word = WORDS[family_index % len(WORDS)]
    prefix = PREFIXES[(family_index // len(WORDS)) % len(PREFIXES)]
    family_index += 1
    family_name = f"{prefix} {word}"
    family = slugify(family_name)
    size = rng.choice([1, 1, 2, 3, 4, 6, 8])
    city = rng.choice(CITIES)
    for k in range(size):
        if len(stations) >= 320:
            break
        suffix = SUFFIXES[k % len(SUFFIXES)]
        name = family_name + suffix
        sid = slugify(name)
        if sid in used_ids:
            continue
        used_ids.add(sid)
        genres = [SUFFIX_GENRES.get(suffix) or rng.choice(GENRES)[1]]
        if rng.random() < 0.5:
            g = rng.choice(GENRES)[1]
            if g not in genres:
                genres.append(g)
        topics = [SUFFIX_TOPICS[suffix]] if suffix in SUFFIX_TOPICS else []
        if rng.random() < 0.3:
            t = rng.choice(TOPICS)[1]
            if t not in topics:
                topics.append(t)
        stations.append({"id": sid, "name": name, "family": family, "genres": genres,
                         "topics": topics, "city": city[1], "country": city[2]})

rng.shuffle(stations)
for rank, st in enumerate(stations, start=1):
    st["rank"] = rank
stations.sort(key=lambda s: s["id"])

# A few stations were renamed: the backend still knows them by their former id.
ALIASED = set(s["id"] for s in stations[5::61])
# Stations whose streams are currently broken.
INVALID = set(s["id"] for s in stations[11::47])

# The generated names start with few letters: these spread the catalogue over the whole
# alphabet, umlauts and digits, so that every page of the by-letter listing has stations.
# They come after the others and draw from their own generator, so the stations above keep
# their records.
BASE_STATIONS = len(stations)
EXTRA_NAMES = ["Ahornfunk", "Bernstein Radio", "Caféhaus Klassik", "Dünenfunk", "Eisvogel FM",
               "Fernweh Radio", "Gletscherwelle", "Heimathafen Radio", "Inselfunk",
               "Jazzkeller 24", "Kranichwelle", "Leuchtturm FM", "Mühlrad Radio", "Nebelhorn FM",
               "Obstgarten Radio", "Pusteblume Radio", "Quellwasser Radio", "Sandbank FM",
               "Tannenduft Radio", "Uferfunk", "Vogelsang Radio", "Xylophon Radio",
               "Yachthafen FM", "Zugvogel Radio", "Ährenfeld Radio", "Ölmühle FM", "Ökowelle",
               "Überall Radio", "Übersee FM", "1A Schlagerwelle", "104.6 Stadtfunk",
               "24/7 Nachrichtenfunk", "9 Live Lounge"]
EXTRA_GENRES = ["POP", "ROCK", "JAZZ", "CLASSICAL", "SCHLAGER", "OLDIES", "INDIE", "COUNTRY"]
extra_rng = random.Random(20261213)
for k, name in enumerate(EXTRA_NAMES):
    sid = slugify(name)
    assert sid not in used_ids, sid
    used_ids.add(sid)
    city = extra_rng.choice(CITIES)
    stations.append({"id": sid, "name": name, "family": sid,
                     "genres": [EXTRA_GENRES[k % len(EXTRA_GENRES)]], "topics": [],
                     "city": city[1], "country": city[2], "rank": BASE_STATIONS + 1 + k})


def logo(kind, sid, size):
    return f"{BASE}/images/{kind}/{sid}/{size}.png"


def station_record(st, index):
    sid = st["id"]
    country_name, continent = COUNTRY_BY_SYS[st["country"]]
    city = CITY_BY_SYS[st["city"]]
    lang = COUNTRY_LANGUAGE[st["country"]]
    streams = [{"url": f"{BASE}/streams/{sid}.mp3", "contentFormat": "audio/mpeg"},
               {"url": f"{BASE}/streams/{sid}.aac", "contentFormat": "audio/aac"}]
    if index % 10 == 3:
        streams.insert(0, {"url": f"{BASE}/hls/{sid}/live.m3u8",
                           "contentFormat": "application/vnd.apple.mpegurl"})
    elif index % 10 == 6:
        streams[0] = {"url": f"{BASE}/streams/{sid}.m3u", "contentFormat": "audio/mpeg"}
    elif index % 10 == 8:
        streams[1] = {"url": f"{BASE}/streams/{sid}.pls", "contentFormat": "audio/aac"}
    rec = {
        "id": sid,
        "name": st["name"],
        "stationType": "radio_station",
        "lastModified": 1717000000 + index * 3600,
        "logo100x100": logo("broadcasts", sid, "logo100x100"),
        "logo175x175": logo("broadcasts", sid, "logo175x175"),
        "logo300x300": logo("broadcasts", sid, "logo300x300"),
        "logo1200x1200": logo("broadcasts", sid, "logo1200x1200"),
        "logoBackground": logo("broadcasts", sid, "logoBackground"),
        "continent": continent,
        "country": country_name,
        "city": city[0],
        "region": city[5],
        "hideReferer": False,
        "blockingInformation": {"isBlocked": False},
        "hasValidStreams": sid not in INVALID,
        "description": f"{st['name']} sendet rund um die Uhr aus {city[0]}: "
                       f"{', '.join(GENRE_NAME[g] for g in st['genres'])} und mehr.",
        "shortDescription": ", ".join(GENRE_NAME[g] for g in st["genres"]),
        "rank": st["rank"],
        "homepageUrl": f"https://www.{st['family']}.example/",
        "adParams": f"st={sid}&genre={st['genres'][0].lower()},{st['country'].lower()}",
        "families": [st["family"]],
        "languages": [LANG_NAME[lang]],
        "genres": [GENRE_NAME[g] for g in st["genres"]],
        "topics": [TOPIC_NAME[t] for t in st["topics"]],
        "streams": streams,
    }
    if sid in ALIASED:
        rec["aliases"] = ["old-" + sid]
    if index % 9 == 4:
        rec["city"] = None  # the backend sends null for stations without a city
    st["languages"] = [lang]
    return rec


station_lines, station_index = [], []
for i, st in enumerate(stations):
    rec = station_record(st, i)
    station_lines.append(dumps(rec))
    station_index.append("\t".join([
        st["id"], ",".join(rec.get("aliases", [])), st["name"], st["family"],
        ",".join(st["genres"]), ",".join(st["topics"]), st["city"], st["country"],
        ",".join(st["languages"]), str(st["rank"])]))

# ---------------------------------------------------------------------------- podcasts
PODCAST_WORDS = ["Nachgefragt", "Zeitreise", "Kopfsache", "Tatort Akte", "Lachnummer",
                 "Wissenshunger", "Spielfeld", "Familienrat", "Klartext", "Hinter den Kulissen",
                 "Morgenlage", "Abendbrot", "Ungelöst", "Feierabend", "Tiefgang",
                 "Weltenbummler", "Laborbuch", "Pausenhof", "Taktik-Tafel", "Gesund & Munter",
                 "Plattenkiste", "Stadtgeflüster"]
PODCAST_CATEGORY = {"Nachgefragt": "CATEGORY_NEWS", "Zeitreise": "CATEGORY_HISTORY",
                    "Kopfsache": "CATEGORY_SCIENCE", "Tatort Akte": "CATEGORY_TRUE_CRIME",
                    "Lachnummer": "CATEGORY_COMEDY", "Wissenshunger": "CATEGORY_SCIENCE",
                    "Spielfeld": "CATEGORY_SPORTS", "Familienrat": "CATEGORY_KIDS_FAMILY",
                    "Klartext": "CATEGORY_POLITICS", "Hinter den Kulissen": "CATEGORY_MUSIC",
                    "Morgenlage": "CATEGORY_BUSINESS", "Abendbrot": "CATEGORY_SOCIETY_CULTURE",
                    "Ungelöst": "CATEGORY_COLD_CASES", "Feierabend": "CATEGORY_STAND_UP",
                    "Tiefgang": "CATEGORY_SOCIETY_CULTURE", "Weltenbummler": "CATEGORY_SOCIETY_CULTURE",
                    "Laborbuch": "CATEGORY_SCIENCE", "Pausenhof": "CATEGORY_KIDS_FAMILY",
                    "Taktik-Tafel": "CATEGORY_FOOTBALL", "Gesund & Munter": "CATEGORY_HEALTH_FITNESS",
                    "Plattenkiste": "CATEGORY_MUSIC", "Stadtgeflüster": "CATEGORY_COMEDY"}
CATEGORY_NAME = {}
CATEGORY_PARENT = {}
for name, system, subs in CATEGORIES:
    CATEGORY_NAME[system] = name
    for sub_name, sub_system in subs or []:
        CATEGORY_NAME[sub_system] = sub_name
        CATEGORY_PARENT[sub_system] = system

LONG_RUNNING = {1: 640, 2: 420, 3: 250}
families = sorted(set(s["family"] for s in stations[:BASE_STATIONS]))
podcasts = []
for i in range(110):
    word = PODCAST_WORDS[i % len(PODCAST_WORDS)]
    fam = families[(i * 7) % len(families)]
    fam_name = next(s["name"] for s in stations if s["family"] == fam).split(" ")
    owner = " ".join(fam_name[:2])
    name = f"{word} – {owner}"
    pid = slugify(f"{word} {owner}")
    if pid in [p["id"] for p in podcasts]:
        pid = f"{pid}-{i}"
    cat = PODCAST_CATEGORY[word]
    cats = [cat]
    if cat in CATEGORY_PARENT:
        cats.insert(0, CATEGORY_PARENT[cat])
    n_episodes = rng.choice([3, 5, 8, 10, 12, 15, 20, 25, 30])
    # The last few run for years: their episodes fill several pages of a hundred.
    n_episodes = LONG_RUNNING.get(110 - i, n_episodes)
    lang = "GERMAN" if i % 5 else rng.choice(["ENGLISH", "FRENCH", "SPANISH"])
    podcasts.append({"id": pid, "name": name, "family": fam, "categories": cats,
                     "language": lang, "episodes": n_episodes, "rank": 0})
order = list(range(len(podcasts)))
rng.shuffle(order)
for rank, idx in enumerate(order, start=1):
    podcasts[idx]["rank"] = rank
# A podcast may share its id with a radio station: this one does, with a station above.
podcasts.append({"id": "heimathafen-radio", "name": "Heimathafen Radio – Der Podcast",
                 "family": "heimathafen-radio", "categories": ["CATEGORY_MUSIC"],
                 "language": "GERMAN", "episodes": 12, "rank": len(podcasts) + 1})

podcast_lines, podcast_index = [], []
episode_lines, episode_index = [], []
episode_serial = 700000
for i, pc in enumerate(podcasts):
    pid = pc["id"]
    rec = {
        "id": pid,
        "name": pc["name"],
        "stationType": "podcast",
        "lastModified": 1717100000 + i * 1800,
        "logo100x100": logo("podcasts", pid, "logo100x100"),
        "logo175x175": logo("podcasts", pid, "logo175x175"),
        "logo300x300": logo("podcasts", pid, "logo300x300"),
        "logo1200x1200": logo("podcasts", pid, "logo1200x1200"),
        "continent": "Europa",
        "country": "Deutschland",
        "hideReferer": False,
        "hasValidStreams": True,
        "description": f"Der Podcast „{pc['name']}“: jede Woche eine neue Folge "
                       f"rund um {CATEGORY_NAME[pc['categories'][-1]]}.",
        "shortDescription": CATEGORY_NAME[pc["categories"][-1]],
        "rank": pc["rank"],
        "homepageUrl": f"https://www.{pc['family']}.example/podcasts/{pid}",
        "adParams": f"pc={pid}&cat={pc['categories'][-1].lower()}",
        "families": [pc["family"]],
        "languages": [LANG_NAME[pc["language"]]],
        "genres": [],
        "categories": [CATEGORY_NAME[c] for c in pc["categories"]],
        "numberEpisodes": pc["episodes"],
        "streams": [],
    }
    podcast_lines.append(dumps(rec))
    podcast_index.append("\t".join([pid, "", pc["name"], pc["family"],
                                    ",".join(pc["categories"]), pc["language"],
                                    str(pc["rank"]), str(pc["episodes"])]))
    newest = 1717500000 - i * 5400
    for n in range(pc["episodes"]):
        episode_serial += 1
        eid = str(episode_serial)
        number = pc["episodes"] - n
        seconds = 600 + (episode_serial * 37) % 3000
        ep = {
            "id": eid,
            "parentId": pid,
            "title": f"Folge {number}: {TITLES[(episode_serial + n) % len(TITLES)]}",
            "description": f"In Folge {number} von „{pc['name']}“ geht es um "
                           f"{TITLES[(episode_serial * 3) % len(TITLES)]}.",
            "duration": seconds,
            "publishDate": newest - n * 7 * 86400,
            "url": f"{BASE}/episodes/{eid}.mp3",
            "contentFormat": "audio/mpeg",
            "parentLogo300x300": logo("podcasts", pid, "logo300x300"),
            "parentTitle": pc["name"],
        }
        episode_lines.append(dumps(ep))
        episode_index.append("\t".join([eid, pid, ep["title"]]))

# ---------------------------------------------------------------------------- tags answers
station_count = {}
for st in stations:
    for key, values in (("genres", st["genres"]), ("topics", st["topics"]),
                        ("cities", [st["city"]]), ("countries", [st["country"]]),
                        ("languages", st["languages"])):
        for v in values:
            station_count[(key, v)] = station_count.get((key, v), 0) + 1


def tag_list(key, pairs):
    return [dict(tag(n, s), count=station_count.get((key, s), 0)) for n, s in pairs]


tags_stations = {
    "languages": tag_list("languages", LANGUAGES),
    "topics": tag_list("topics", TOPICS),
    "genres": tag_list("genres", GENRES),
    "countries": tag_list("countries", [(n, s) for n, s, _ in COUNTRIES]),
    "cities": tag_list("cities", [(c[0], c[1]) for c in CITIES]),
}
tags_podcasts = {
    "languages": [tag(n, s) for n, s in LANGUAGES[:4]],
    "categories": [dict(tag(n, s), subSystemNames=[tag(sn, ss) for sn, ss in subs] if subs else None)
                   for n, s, subs in CATEGORIES],
}
tag_rows = []
for key, pairs in (("genres", GENRES), ("topics", TOPICS), ("languages", LANGUAGES),
                   ("countries", [(n, s) for n, s, _ in COUNTRIES])):
    for n, s in pairs:
        tag_rows.append("\t".join([key, s, n, "", ""]))
for c in CITIES:
    tag_rows.append("\t".join(["cities", c[1], c[0], str(c[3]), str(c[4])]))
for system, name in CATEGORY_NAME.items():
    tag_rows.append("\t".join(["categories", system, name, "", ""]))

# ---------------------------------------------------------------------------- lists
by_rank = sorted(stations, key=lambda s: s["rank"])
pod_by_rank = sorted(podcasts, key=lambda p: p["rank"])


def ids_with(items, pred):
    return [x["id"] for x in items if pred(x)]


LISTS = [
    ("STATIONS_TOP", "stations", "Top 100", [s["id"] for s in by_rank[:100]]),
    ("PODCASTS_TOP", "podcasts", "Podcast-Charts", [p["id"] for p in pod_by_rank[:100]]),
    ("TRENDING_PODCASTS", "podcasts", "Angesagte Podcasts",
     [p["id"] for p in podcasts[3::4]][:25]),
    ("STATIONS_80S", "stations", "Die besten 80er-Sender",
     ids_with(by_rank, lambda s: "80S" in s["genres"])),
    ("STATIONS_NEWS", "stations", "Nachrichten rund um die Uhr",
     ids_with(by_rank, lambda s: "NEWS" in s["topics"])),
    ("STATIONS_CHILLOUT", "stations", "Zum Entspannen",
     ids_with(by_rank, lambda s: "CHILLOUT" in s["genres"])),
    ("PODCASTS_NEW", "podcasts", "Neue Podcasts", [p["id"] for p in podcasts[::9]]),
    ("PODCASTS_COMEDY", "podcasts", "Zum Lachen",
     ids_with(pod_by_rank, lambda p: "CATEGORY_COMEDY" in p["categories"])),
    ("PODCASTS_TRUE_CRIME", "podcasts", "Wahre Verbrechen",
     ids_with(pod_by_rank, lambda p: "CATEGORY_TRUE_CRIME" in p["categories"])),
]
list_rows = ["\t".join([sysname, kind, title, ",".join(ids)]) for sysname, kind, title, ids in LISTS]

# ---------------------------------------------------------------------------- write catalogue
write_text("catalogue/stations.jsonl", "\n".join(station_lines) + "\n")
write_text("catalogue/stations.tsv", "\n".join(station_index) + "\n")
write_text("catalogue/podcasts.jsonl", "\n".join(podcast_lines) + "\n")
write_text("catalogue/podcasts.tsv", "\n".join(podcast_index) + "\n")
write_text("catalogue/episodes.jsonl", "\n".join(episode_lines) + "\n")
write_text("catalogue/episodes.tsv", "\n".join(episode_index) + "\n")
write_text("catalogue/tags.tsv", "\n".join(tag_rows) + "\n")
write_text("catalogue/lists.tsv", "\n".join(list_rows) + "\n")
write_text("catalogue/songs.tsv", "\n".join(f"{a}\t{t}" for a, t in SONGS) + "\n")
write_json("catalogue/stations-tags.json", tags_stations)
write_json("catalogue/podcasts-tags.json", tags_podcasts)
write_json("catalogue/stations-recommendations.json",
           {"values": ["STATIONS_80S", "STATIONS_NEWS", "STATIONS_CHILLOUT"]})
write_json("catalogue/podcasts-recommendations.json",
           {"values": ["PODCASTS_NEW", "TRENDING_PODCASTS", "PODCASTS_COMEDY",
                       "PODCASTS_TRUE_CRIME"]})

# Answers of the per-country catalogue API (account and editorial data).
def short(st, minutes):
    return {"name": st["name"], "subdomain": st["id"],
            "lastModified": f"2024-06-{1 + minutes % 28:02d}T{minutes % 24:02d}:15:00.000+0200"}


write_json("account/recents.json", [short(s, i) for i, s in enumerate(by_rank[10:22])])
write_json("account/bookmarks.json", {
    "stationBookmarks": {"pageItems": [{"subdomain": s["id"], "name": s["name"]} for s in by_rank[:5]],
                         "totalCount": 5},
    "podcastBookmarks": {"pageItems": [{"subdomain": p["id"], "name": p["name"]} for p in pod_by_rank[:3]],
                         "totalCount": 3}})
write_json("account/editorstips.json", [short(s, i) for i, s in enumerate(by_rank[30:42])])
write_json("account/recommended.json",
           {"pageItems": [short(s, i) for i, s in enumerate(by_rank[50:65])], "totalCount": 15})

# ---------------------------------------------------------------------------- football
TEAMS = ["Borussia Nordheim", "FC Südstadt", "SV Hafenkante", "Eintracht Waldau", "VfB Bergheim",
         "TSV Mühlental", "SC Rheinufer", "Union Altstadt", "FC Elbtal", "Fortuna Seestadt",
         "Werder Brückenau", "Hertha Ostend", "VfL Lindenberg", "1. FC Talheim",
         "SpVgg Kirchdorf", "Arminia Westfeld", "Kickers Auental", "Rot-Weiß Hügelstadt"]


def team(i):
    name = TEAMS[i]
    slug = slugify(name)
    translations = {lang: name for lang in ["de", "el", "en", "es", "fr", "it", "nl", "pt", "ru", "tr", "zh"]}
    translations["en"] = name.replace("Süd", "South ").replace("  ", " ")
    return {"id": 100 + i, "name": name, "name_translation": translations,
            "logo_url": f"{BASE}/images/football/{slug}.png",
            "fanradio_slugs": slugify(TEAMS[i].split(" ")[-1]) + "-fanradio",
            "api_id": str(5000 + i), "createdAt": "2024-07-01T10:00:00.000Z",
            "updatedAt": "2024-08-20T09:30:00.000Z"}


matches, scores = [], []
# Kick-offs relative to the server's start: two finished, five running, two upcoming.
kickoffs = [-200, -200, -30, -30, -30, -30, -30, 90, 1500]
statuses = ["finished", "finished", "live", "live", "live", "live", "live", "scheduled", "scheduled"]
for m in range(9):
    home, away = team(2 * m), team(2 * m + 1)
    api_id = str(4711000 + m)
    matches.append({"id": 9000 + m, "name": f"{home['name']} - {away['name']}", "season_id": "2024-2025",
                    "stream_url": f"{BASE}/streams/match-{api_id}.mp3",
                    "start_date": "{{DATE:%+d}}" % kickoffs[m], "league_id": "1-fussball-bundesliga",
                    "status": statuses[m], "playday": 14, "round_slug": None, "api_id": api_id,
                    "home_team": home, "away_team": away})
    if statuses[m] != "scheduled":
        scores.append({"id": int(api_id), "date": "{{DATE:%+d}}" % kickoffs[m],
                       "isFinished": statuses[m] == "finished",
                       "results": {"full": {"team_home": str((m * 3) % 4), "team_away": str((m * 5) % 3)}},
                       "time_details": {"injuryTime1": 2, "injuryTime2": None,
                                        "currentPeriodStartTimestamp": None}})
# Edge cases the football client must handle: a postponed match, an id beyond 32 bits and a
# stream that is no http address (the player refuses it).
extra = [("postponed", "4711009", 60, f"{BASE}/streams/match-4711009.mp3"),
         ("scheduled", "9007199254740993", 2880, f"{BASE}/streams/match-big.mp3"),
         ("scheduled", "4711011", 4320, "rtsp://127.0.0.1/match-4711011")]
for n, (status, api_id, kickoff, stream) in enumerate(extra):
    home, away = team(n % len(TEAMS)), team((n + 7) % len(TEAMS))
    matches.append({"id": 9009 + n, "name": f"{home['name']} - {away['name']}", "season_id": "2024-2025",
                    "stream_url": stream, "start_date": "{{DATE:%+d}}" % kickoff,
                    "league_id": "1-fussball-bundesliga", "status": status, "playday": 15,
                    "round_slug": None, "api_id": api_id, "home_team": home, "away_team": away})
write_json("football/matches.json", matches)
write_json("football/score-overview.json", scores)

# ---------------------------------------------------------------------------- remote configuration
playlists = {"title": "Playlists", "playables": []}
for n in range(5):
    pl_podcasts = [p["id"] for p in podcasts[n * 7:n * 7 + 4]] if n % 2 == 0 else []
    first_eps = [l.split("\t")[0] for l in episode_index[n * 30:n * 30 + 6]]
    playlists["playables"].append({
        "accengageStaticList": f"pl{n + 1}", "name": f"Playlist {n + 1}",
        "subTitle": "Handverlesen", "description": "Die Redaktion empfiehlt.",
        "descriptionHeadline": "Unsere Auswahl", "updates": "wöchentlich",
        "logo1200x1200": f"{BASE}/playlists/pl{n + 1}/logo1200x1200.png",
        "podcasts": pl_podcasts, "episodes": [] if pl_podcasts else first_eps})
remote = {
    "cmp_active": False,
    "neutral_useragent_for_radios": dumps([stations[0]["id"]]),
    "feature_podcast_header_play": True,
    "push_send_empty_favs_to_old_api": False,
    "station_discover_selection_default": dumps([
        {"systemName": "80S", "tagType": "genres", "marketingName": "80er-Hits"},
        {"systemName": "NEWS", "tagType": "topics", "marketingName": "Nachrichten"},
        {"systemName": "BERLIN", "tagType": "cities", "marketingName": "Aus Berlin"}]),
    "podcast_discover_selection_default": dumps([
        {"systemName": "CATEGORY_TRUE_CRIME", "tagType": "categories", "marketingName": "Wahre Verbrechen"},
        {"systemName": "CATEGORY_COMEDY", "tagType": "categories", "marketingName": "Zum Lachen"}]),
    "highlights": dumps([
        {"name": "Sommer", "stations": [s["id"] for s in by_rank[:6]],
         "startDate": "2024-06-01", "expirationDate": "2030-12-31"},
        {"name": "Podcast-Tipps", "systemName": "HIGHLIGHT_PODCASTS",
         "podcasts": [p["id"] for p in pod_by_rank[:6]],
         "startDate": "2024-06-01", "expirationDate": "2030-12-31"}]),
    "playlists": dumps(playlists),
    "adfree_stations": dumps({"playables": [{"id": s["id"], "name": s["name"]} for s in by_rank[:4]]}),
    "teaser_carousel": dumps({"items": [{"playableId": p["id"]} for p in pod_by_rank[:5]]}),
    "shortlists": dumps({"radio": {k: tags_stations[k][:5] for k in tags_stations},
                         "podcast": {"languages": tags_podcasts["languages"][:3],
                                     "categories": [tag(n, s) for n, s, _ in CATEGORIES[:5]]}}),
    "search_filter_languages": dumps([tag(n, s) for n, s in LANGUAGES[:5]]),
    "podcast_lang_tags": dumps([tag(n, s) for n, s in LANGUAGES[:5]]),
    "search_popular_terms": dumps(["Nachrichten", "Jazz", "Krimi", "Fußball", "80er"]),
    "slow_network_timer_seconds": 8,
    "reconnect_retries": 3,
    "alternative_radios_popup": True,
    "auto_reconnect": True,
    "use_all_streams": True,
    "preroll_background_enabled": False,
    "preroll_start_timeout": 6,
    "preroll_lagging_timeout": 4,
    "fsp_auto_switch_seconds": 10,
    "search_typing_delay_milliseconds": 400,
    "station_rect_request_delay": 20,
    "station_rect_display_duration": 15,
    "button_feedback_big_display_duration": 3,
    "button_feedback_display_duration": 2,
    "prerolls_after_stream_starts": 3,
    "att_delay_after_stream_start": 30,
    "att_after_stream_starts": 2,
    "rating_delay_after_stream_start": 60,
    "rating_after_stream_starts": 5,
    "rating_after_app_starts": 4,
    "prerolls_after_streaming_minutes": 30,
    "zendesk_info_url": f"{BASE}/pages/help",
    "terms_and_conditions_url": f"{BASE}/pages/terms",
    "legal_imprint_url": f"{BASE}/pages/imprint",
    "privacy_policy_url": f"{BASE}/pages/privacy",
    "news_url": f"{BASE}/pages/news",
    "onboarding": dumps({
        "enabled": True,
        "screens": [
            {"id": "values", "enabled": True, "headline": "Willkommen", "cta": "Weiter",
             "pagingIntervalSeconds": 4,
             "slides": [{"id": t, "description": d} for t, d in
                        [("home", "Zuhause hören"), ("bus", "Unterwegs hören"),
                         ("car", "Im Auto hören"), ("couch", "Entspannt hören")]]},
            {"id": "interests", "enabled": True, "headline": "Was hörst du gern?", "cta": "Fertig",
             "skip": "Überspringen", "minSelectCount": 3, "maxSelectCount": 8,
             "minStationDiscoverLists": 3, "minPodcastDiscoverLists": 3,
             "tagClusterNames": ["Musik", "Unterhaltung", "Wissen"],
             "tags": [{"id": "i-80s", "name": "80er", "genres": ["80S"], "cluster": 0},
                      {"id": "i-rock", "name": "Rock", "genres": ["ROCK"], "cluster": 0},
                      {"id": "i-jazz", "name": "Jazz", "genres": ["JAZZ"], "cluster": 0},
                      {"id": "i-comedy", "name": "Comedy", "topics": ["COMEDY"],
                       "categories": ["CATEGORY_COMEDY"], "cluster": 1},
                      {"id": "i-crime", "name": "True Crime", "categories": ["CATEGORY_TRUE_CRIME"],
                       "cluster": 1},
                      {"id": "i-news", "name": "Nachrichten", "topics": ["NEWS"],
                       "categories": ["CATEGORY_NEWS"], "cluster": 2},
                      {"id": "i-science", "name": "Wissen", "categories": ["CATEGORY_SCIENCE"],
                       "cluster": 2}]},
            {"id": "location", "enabled": True, "headline": "Sender in deiner Nähe", "cta": "Erlauben",
             "skip": "Später"},
            {"id": "notifications", "enabled": True, "headline": "Neue Folgen", "cta": "Erlauben",
             "skip": "Später"}]}),
}
write_json("remote-config.json", remote)

# ---------------------------------------------------------------------------- images
PALETTES = [((0x1d, 0x4e, 0x89), (0xf2, 0xa9, 0x00)), ((0xc0, 0x39, 0x2b), (0xf5, 0xf5, 0xf5)),
            ((0x27, 0xae, 0x60), (0x14, 0x32, 0x1e)), ((0x8e, 0x44, 0xad), (0xf1, 0xc4, 0x0f)),
            ((0x2c, 0x3e, 0x50), (0x1a, 0xbc, 0x9c)), ((0xd3, 0x54, 0x00), (0x2c, 0x2c, 0x2c))]
SIZES = {"logo1200x1200": (1200, 1200), "logo300x300": (300, 300), "logo175x175": (175, 175),
         "logo100x100": (100, 100), "logo44x44": (44, 44), "logoBackground": (960, 540)}


def png(width, height, bg, fg):
    # A filled square with a centred disc: small to store, easy to tell apart in screenshots.
    cx, cy, r2 = width / 2, height / 2, (min(width, height) * 0.3) ** 2
    rows = []
    for y in range(height):
        dy2 = (y + 0.5 - cy) ** 2
        row = bytearray(b"\x00")
        for x in range(width):
            row += bytes(fg if (x + 0.5 - cx) ** 2 + dy2 <= r2 else bg)
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


os.makedirs(os.path.join(OUT, "images"), exist_ok=True)
for p, (bg, fg) in enumerate(PALETTES):
    for size, (w, h) in SIZES.items():
        path = os.path.join(OUT, "images", f"p{p}-{size}.png")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(png(w, h, bg, fg))

print(f"{len(stations)} stations, {len(podcasts)} podcasts, {len(episode_lines)} episodes -> {OUT}")
