-- The embedded database. Each record's photo is kept in a table of its own, so that a batch
-- that writes the seats or the exam time of every record does not rewrite every photo; the
-- view EnrollData shows and takes the 13 columns (and Id) as one table, through its triggers.
CREATE TABLE IF NOT EXISTS EnrollRecord (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Name VARCHAR(6),
    Sex VARCHAR(2),
    IDCard VARCHAR(50),
    College VARCHAR(20),
    Major VARCHAR(20),
    Grade VARCHAR(10),
    Phone VARCHAR(50),
    ExamRoom INTEGER,
    ExamChair INTEGER,
    ExamNumber VARCHAR(50),
    ExamTime VARCHAR(50),
    ExamYear VARCHAR(10)
);

CREATE TABLE IF NOT EXISTS EnrollPhoto (
    Id INTEGER PRIMARY KEY,
    Photo BLOB
);

CREATE TRIGGER IF NOT EXISTS EnrollRecordDelete AFTER DELETE ON EnrollRecord
BEGIN
    DELETE FROM EnrollPhoto WHERE Id = OLD.Id;
END;

CREATE VIEW IF NOT EXISTS EnrollData AS
SELECT r.Id AS Id, r.Name AS Name, r.Sex AS Sex, r.IDCard AS IDCard, p.Photo AS Photo, r.College AS College,
       r.Major AS Major, r.Grade AS Grade, r.Phone AS Phone, r.ExamRoom AS ExamRoom, r.ExamChair AS ExamChair,
       r.ExamNumber AS ExamNumber, r.ExamTime AS ExamTime, r.ExamYear AS ExamYear
FROM EnrollRecord r LEFT JOIN EnrollPhoto p ON p.Id = r.Id;

CREATE TRIGGER IF NOT EXISTS EnrollDataInsert INSTEAD OF INSERT ON EnrollData
BEGIN
    INSERT INTO EnrollRecord (Id, Name, Sex, IDCard, College, Major, Grade, Phone, ExamRoom, ExamChair, ExamNumber,
                              ExamTime, ExamYear)
    VALUES (NEW.Id, NEW.Name, NEW.Sex, NEW.IDCard, NEW.College, NEW.Major, NEW.Grade, NEW.Phone, NEW.ExamRoom,
            NEW.ExamChair, NEW.ExamNumber, NEW.ExamTime, NEW.ExamYear);
    INSERT INTO EnrollPhoto (Id, Photo) SELECT last_insert_rowid(), NEW.Photo WHERE NEW.Photo IS NOT NULL;
END;

CREATE TRIGGER IF NOT EXISTS EnrollDataUpdate INSTEAD OF UPDATE ON EnrollData
BEGIN
    UPDATE EnrollRecord SET Id = NEW.Id, Name = NEW.Name, Sex = NEW.Sex, IDCard = NEW.IDCard, College = NEW.College,
        Major = NEW.Major, Grade = NEW.Grade, Phone = NEW.Phone, ExamRoom = NEW.ExamRoom, ExamChair = NEW.ExamChair,
        ExamNumber = NEW.ExamNumber, ExamTime = NEW.ExamTime, ExamYear = NEW.ExamYear
    WHERE Id = OLD.Id;
    DELETE FROM EnrollPhoto WHERE Id = OLD.Id AND (NEW.Photo IS NULL OR NEW.Id IS NOT OLD.Id);
    INSERT OR REPLACE INTO EnrollPhoto (Id, Photo) SELECT NEW.Id, NEW.Photo
    WHERE NEW.Photo IS NOT NULL AND (NEW.Id IS NOT OLD.Id OR NEW.Photo IS NOT OLD.Photo);
END;

CREATE TRIGGER IF NOT EXISTS EnrollDataDelete INSTEAD OF DELETE ON EnrollData
BEGIN
    DELETE FROM EnrollRecord WHERE Id = OLD.Id;
END;
