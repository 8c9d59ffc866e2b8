#!/usr/bin/env python3
"""Writes examples/reelbook.dbf: a sample catalogue of about 300 discs in four
boxes (A to D), for a new user to look at before entering their own discs.

The table has the catalogue's own structure (TITLE C 50, GENRE C 30,
LOCATION C 12, dBase level 3, OEM text in code page 850, which byte 29 of
the header names). A few discs are marked for deletion, one slot holds two
discs, one disc spans two slots and one location cannot be read as box
letter + slot, so that every view of the program has something to show.
The output is the same bytes at every run.

    python3 examples/make_sample_catalogue.py [OUTPUT]
"""
import os
import random
import struct
import sys

FIELDS = [("TITLE", 50), ("GENRE", 30), ("LOCATION", 12)]
LAST_UPDATE = (2026, 12, 1)
LANGUAGE_DRIVER_CP850 = 0x02

# (title, genre)
FILMS = """\
Casablanca|Drama
Citizen Kane|Drama
The Godfather|Drama
The Godfather Part II|Drama
Lawrence of Arabia|Drama
Gone with the Wind|Drama
Schindler's List|Drama
Vertigo|Thriller
Psycho|Horror
Rear Window|Thriller
North by Northwest|Thriller
The Birds|Horror
Some Like It Hot|Comedy
Singin' in the Rain|Musical
The Wizard of Oz|Family
It's a Wonderful Life|Drama
Sunset Boulevard|Drama
All About Eve|Drama
On the Waterfront|Drama
12 Angry Men|Drama
To Kill a Mockingbird|Drama
Dr. Strangelove|Comedy
2001: A Space Odyssey|Sci-Fi
A Clockwork Orange|Drama
The Shining|Horror
Full Metal Jacket|War
Star Wars|Sci-Fi
The Empire Strikes Back|Sci-Fi
Return of the Jedi|Sci-Fi
Raiders of the Lost Ark|Action
Indiana Jones and the Temple of Doom|Action
Indiana Jones and the Last Crusade|Action
Jaws|Thriller
E.T. the Extra-Terrestrial|Family
Close Encounters of the Third Kind|Sci-Fi
Jurassic Park|Sci-Fi
Saving Private Ryan|War
Back to the Future|Comedy
Back to the Future Part II|Comedy
Back to the Future Part III|Western
Alien|Sci-Fi
Aliens|Sci-Fi
Blade Runner|Sci-Fi
The Terminator|Action
Terminator 2: Judgment Day|Action
Die Hard|Action
Lethal Weapon|Action
The Matrix|Sci-Fi
The Silence of the Lambs|Thriller
Se7en|Thriller
Fight Club|Drama
Pulp Fiction|Drama
Reservoir Dogs|Drama
Jackie Brown|Drama
Goodfellas|Drama
Taxi Driver|Drama
Raging Bull|Drama
Casino|Drama
The Departed|Drama
Forrest Gump|Drama
The Shawshank Redemption|Drama
The Green Mile|Drama
Titanic|Drama
Gladiator|Action
Braveheart|Action
Apocalypse Now|War
Platoon|War
The Deer Hunter|War
Unforgiven|Western
The Good, the Bad and the Ugly|Western
Once Upon a Time in the West|Western
A Fistful of Dollars|Western
For a Few Dollars More|Western
High Noon|Western
The Searchers|Western
Rio Bravo|Western
Stagecoach|Western
Butch Cassidy and the Sundance Kid|Western
True Grit|Western
Dances with Wolves|Western
The Magnificent Seven|Western
Shane|Western
Toy Story|Animation
Toy Story 2|Animation
Toy Story 3|Animation
Finding Nemo|Animation
The Incredibles|Animation
Monsters, Inc.|Animation
Up|Animation
WALL-E|Animation
Ratatouille|Animation
Cars|Animation
The Lion King|Animation
Aladdin|Animation
Beauty and the Beast|Animation
The Little Mermaid|Animation
Snow White and the Seven Dwarfs|Animation
Pinocchio|Animation
Fantasia|Animation
Bambi|Animation
Dumbo|Animation
Cinderella|Animation
Peter Pan|Animation
Lady and the Tramp|Animation
Sleeping Beauty|Animation
101 Dalmatians|Animation
The Jungle Book|Animation
Mary Poppins|Musical
The Sound of Music|Musical
West Side Story|Musical
My Fair Lady|Musical
Grease|Musical
Chicago|Musical
Cabaret|Musical
Moulin Rouge!|Musical
Annie Hall|Comedy
Manhattan|Comedy
Groundhog Day|Comedy
Ghostbusters|Comedy
Airplane!|Comedy
The Blues Brothers|Comedy
Monty Python and the Holy Grail|Comedy
Life of Brian|Comedy
This Is Spinal Tap|Comedy
The Princess Bride|Comedy
Tootsie|Comedy
Home Alone|Family
Mrs. Doubtfire|Comedy
The Big Lebowski|Comedy
Fargo|Drama
No Country for Old Men|Thriller
O Brother, Where Art Thou?|Comedy
Raising Arizona|Comedy
When Harry Met Sally|Comedy
Sleepless in Seattle|Comedy
You've Got Mail|Comedy
Pretty Woman|Comedy
Notting Hill|Comedy
Four Weddings and a Funeral|Comedy
Love Actually|Comedy
Bridget Jones's Diary|Comedy
The Graduate|Drama
Bonnie and Clyde|Drama
Easy Rider|Drama
Midnight Cowboy|Drama
One Flew Over the Cuckoo's Nest|Drama
Rocky|Drama
Rocky II|Drama
Rocky III|Drama
Rocky IV|Drama
Kramer vs. Kramer|Drama
Ordinary People|Drama
Terms of Endearment|Drama
Amadeus|Drama
Out of Africa|Drama
Rain Man|Drama
Driving Miss Daisy|Drama
Dead Poets Society|Drama
Good Will Hunting|Drama
A Beautiful Mind|Drama
American Beauty|Drama
The English Patient|Drama
Shakespeare in Love|Comedy
The Lord of the Rings: The Fellowship of the Ring|Fantasy
The Lord of the Rings: The Two Towers|Fantasy
The Lord of the Rings: The Return of the King|Fantasy
Harry Potter and the Sorcerer's Stone|Fantasy
Harry Potter and the Chamber of Secrets|Fantasy
Harry Potter and the Prisoner of Azkaban|Fantasy
Harry Potter and the Goblet of Fire|Fantasy
Pirates of the Caribbean|Action
Shrek|Animation
Shrek 2|Animation
Ice Age|Animation
Spider-Man|Action
Spider-Man 2|Action
Batman|Action
Batman Returns|Action
Batman Begins|Action
The Dark Knight|Action
Superman|Action
Superman II|Action
X-Men|Action
X2|Action
Iron Man|Action
Men in Black|Sci-Fi
Independence Day|Sci-Fi
Armageddon|Action
Twister|Action
Speed|Action
The Fugitive|Thriller
Mission: Impossible|Action
Top Gun|Action
Mad Max|Action
Mad Max 2: The Road Warrior|Action
RoboCop|Sci-Fi
Total Recall|Sci-Fi
Predator|Action
The Abyss|Sci-Fi
Contact|Sci-Fi
Apollo 13|Drama
Cast Away|Drama
Big|Comedy
Philadelphia|Drama
The Truman Show|Comedy
Eternal Sunshine of the Spotless Mind|Drama
Memento|Thriller
The Sixth Sense|Thriller
The Usual Suspects|Thriller
L.A. Confidential|Thriller
Chinatown|Thriller
The Maltese Falcon|Thriller
The Big Sleep|Thriller
Double Indemnity|Thriller
The Third Man|Thriller
Touch of Evil|Thriller
Notorious|Thriller
Strangers on a Train|Thriller
Dial M for Murder|Thriller
To Catch a Thief|Thriller
The Exorcist|Horror
Halloween|Horror
A Nightmare on Elm Street|Horror
The Thing|Horror
Poltergeist|Horror
Night of the Living Dead|Horror
Rosemary's Baby|Horror
Carrie|Horror
The Omen|Horror
Frankenstein|Horror
Dracula|Horror
King Kong|Adventure
The African Queen|Adventure
The Treasure of the Sierra Madre|Adventure
Ben-Hur|Drama
The Ten Commandments|Drama
Spartacus|Drama
The Bridge on the River Kwai|War
The Great Escape|War
Patton|War
The Dirty Dozen|War
Where Eagles Dare|War
Das Boot|War
Black Hawk Down|War
Seven Samurai|Drama
Rashomon|Drama
Yojimbo|Drama
Spirited Away|Animation
My Neighbor Totoro|Animation
Princess Mononoke|Animation
Amélie|Comedy
Cinema Paradiso|Drama
Life Is Beautiful|Drama
Crouching Tiger, Hidden Dragon|Action
Run Lola Run|Thriller
The Seventh Seal|Drama
Wild Strawberries|Drama
La Dolce Vita|Drama
8 1/2|Drama
Bicycle Thieves|Drama
Breathless|Drama
The 400 Blows|Drama
Metropolis|Sci-Fi
Modern Times|Comedy
City Lights|Comedy
The Gold Rush|Comedy
The General|Comedy
Duck Soup|Comedy
A Night at the Opera|Comedy
Bringing Up Baby|Comedy
The Philadelphia Story|Comedy
His Girl Friday|Comedy
It Happened One Night|Comedy
Roman Holiday|Comedy
Breakfast at Tiffany's|Comedy
The Apartment|Comedy
Mr. Smith Goes to Washington|Drama
The Grapes of Wrath|Drama
How Green Was My Valley|Drama
Rebecca|Thriller
The Best Years of Our Lives|Drama
A Streetcar Named Desire|Drama
East of Eden|Drama
Rebel Without a Cause|Drama
Giant|Drama
Cool Hand Luke|Drama
The Sting|Comedy
The Hustler|Drama
In the Heat of the Night|Thriller
Guess Who's Coming to Dinner|Drama
Planet of the Apes|Sci-Fi
Fantastic Voyage|Sci-Fi
The Day the Earth Stood Still|Sci-Fi
Forbidden Planet|Sci-Fi
Invasion of the Body Snatchers|Sci-Fi
Star Trek II: The Wrath of Khan|Sci-Fi
Dune|Sci-Fi
Brazil|Sci-Fi
Twelve Monkeys|Sci-Fi
Gattaca|Sci-Fi
Minority Report|Sci-Fi
"""

# Discs stored in the box, in the order they went in: A01..A80, B01..B80,
# C01..C80, then D01 onwards.
BOXES = [("A", 80), ("B", 80), ("C", 80), ("D", 80)]


def records():
    films = [line.split("|") for line in FILMS.strip().splitlines()]
    random.Random(1957).shuffle(films)
    # A11 holds the second disc of the set at A10.
    slots = [f"{box}{n:02d}" for box, size in BOXES for n in range(1, size + 1) if f"{box}{n:02d}" != "A11"]
    rows = []
    for (title, genre), location in zip(films, slots):
        rows.append([title, genre, location, False])
    # A set of two discs in two slots.
    rows[9][2] = "A10,A11"
    # One slot given to two discs by mistake.
    rows[40][2] = "A30"
    # A location typed without its leading zero.
    rows[100][2] = "B7"
    # A few discs the user is giving away.
    for i in (5, 77, 150, 201, 260):
        rows[i][3] = True
    return rows


def dbf_bytes(rows):
    record_length = 1 + sum(width for _, width in FIELDS)
    header_length = 32 + 32 * len(FIELDS) + 1
    year, month, day = LAST_UPDATE
    out = bytearray()
    # Byte 29, the language driver, says the text is in code page 850, so
    # that other programs read the accented titles without being told.
    out += struct.pack("<BBBBIHH17xB2x", 0x03, year - 1900, month, day, len(rows), header_length, record_length,
                       LANGUAGE_DRIVER_CP850)
    for name, width in FIELDS:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"), b"C", width, 0)
    out += b"\x0d"
    for title, genre, location, deleted in rows:
        out += b"*" if deleted else b" "
        for value, (_, width) in zip((title, genre, location), FIELDS):
            data = value.encode("cp850")[:width]
            out += data + b" " * (width - len(data))
    out += b"\x1a"
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "reelbook.dbf")
    with open(target, "wb") as f:
        f.write(dbf_bytes(records()))


if __name__ == "__main__":
    main()
